/*
 * Reads the current process's processor times, memory peaks, heap totals and start time from
 * Windows and the C runtime. The public functions share no state, and each makes fresh queries;
 * times pass through Ticks, which joins the two halves of a FILETIME. A failed query raises no
 * error: a figure keeps its initial value or becomes 0, and the start time falls back to the
 * current clock.
 */
#include <winsock2.h>
#include <windows.h>
#include <malloc.h>
#include <psapi.h>
#include <winternl.h>

#include "platform/os/ProcessStatistics.h"

namespace kelvane::os {
namespace {

std::uint64_t Ticks(const FILETIME& time) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Ticks of 100 ns.
std::chrono::microseconds Span(const FILETIME& time) { return std::chrono::microseconds(Ticks(time) / 10); }

// The process's virtual-memory figures, as the kernel keeps them.
struct VirtualCounters {
    // The kernel fills this structure by position, so the order and width of the fields must stay
    // as they are, including those that nothing here reads.
    SIZE_T PeakVirtualSize;
    SIZE_T VirtualSize;
    ULONG PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
};

std::uint64_t PeakVirtualSize() {
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return 0;
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
    VirtualCounters counters{};
    constexpr int kProcessVmCounters = 3;
    // A negative status means failure, which is reported as a peak of 0.
    if (query == nullptr || query(GetCurrentProcess(), kProcessVmCounters, &counters, sizeof counters, nullptr) < 0)
        return 0;
    return counters.PeakVirtualSize;
}

}  // namespace

ProcessorTimes CurrentProcessorTimes() {
    ProcessorTimes times;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        times.UserTime = Span(user);
        times.KernelTime = Span(kernel);
    }
    return times;
}

MemoryStatistics CurrentMemoryStatistics() {
    MemoryStatistics stats;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
        stats.PeakWorkingSetBytes = memory.PeakWorkingSetSize;
    stats.PeakVirtualBytes = PeakVirtualSize();
    // The C runtime's heap, block by block.
    _HEAPINFO entry{};
    entry._pentry = nullptr;
    // A null _pentry starts the walk at the first block, and each call advances entry. Any result
    // but _HEAPOK ends the loop, so after a heap error the totals cover just the blocks reached.
    while (_heapwalk(&entry) == _HEAPOK) {
        stats.HeapSizeBytes += entry._size;
        if (entry._useflag == _USEDENTRY) stats.HeapInUseBytes += entry._size;
    }
    return stats;
}

std::chrono::system_clock::time_point ProcessStartTime() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return std::chrono::system_clock::now();
    constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
    // FILETIME counts from 1601 and the system clock from 1970. A creation time of
    // 116444736010000000 leaves 10000000 ticks, one second after the Unix epoch.
    auto since = static_cast<std::int64_t>(Ticks(created)) - kUnixEpochTicks;
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(since)));
}

}  // namespace kelvane::os
