/*
 * Answers the same questions as the Linux code through Win32 calls. Version texts come from
 * RealVersion, which asks ntdll directly. Processor and memory figures start from the affinity
 * mask and physical memory and are lowered by the limits of the job the process runs in, if any.
 * Names come back empty when their query fails.
 */
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/os/SystemFacts.h"
#include "platform/os/WideText.h"

namespace kelvane::os {
namespace {


// The true version: the documented query answers with the version the program was marked for.
OSVERSIONINFOW RealVersion() {
    OSVERSIONINFOW info{};
    // The size must be set before the call, as Windows uses it to tell which version of the
    // structure it was given.
    info.dwOSVersionInfoSize = sizeof info;
    using Query = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto query = ntdll == nullptr
                     ? nullptr
                     : reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    // Failure clears everything, so VersionText then gives "0.0.0".
    if (query == nullptr || query(&info) < 0) info = OSVERSIONINFOW{};
    return info;
}

std::string VersionText(const OSVERSIONINFOW& v) {
    return std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
           std::to_string(v.dwBuildNumber);
}

}  // namespace

std::string EffectiveUserName() {
    wchar_t name[257] = {};
    DWORD size = 257;
    if (!GetUserNameW(name, &size)) return {};
    return Utf8FromWide(name);
}

std::string MachineName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    // On success size holds the length without the terminator, so the view covers exactly the
    // name.
    return Utf8FromWide(std::wstring_view(name, size));
}

std::string OsDescription() { return "Windows " + VersionText(RealVersion()); }

std::string OsPlatformVersion() { return "Windows NT " + VersionText(RealVersion()) + ".0"; }

std::string PlatformIdentifier() { return "win-x64"; }

int ProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    // Each set bit is one processor, so a mask of 0xF gives 4. Windows reports a zero mask for a
    // process spread over several processor groups, and the system's count is used then.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(static_cast<std::uint64_t>(process));
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

int UsableProcessorCount() {
    int count = ProcessorCount();
    // A hard cap on a job's processor time is in hundredths of a percent of the whole machine.
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
    // A null job handle means the job this process belongs to. Outside a job the query fails and
    // the count stands. A rate that is not a hard cap may be exceeded, so it is ignored.
    if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr) &&
        (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) != 0 &&
        (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0) {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        // Multiplying by the processor count turns the share of the machine into processors: a
        // rate of 2500 on 8 processors gives 20000, and dividing by 10000 gives 2.
        auto cycles = static_cast<std::uint64_t>(rate.CpuRate) * info.dwNumberOfProcessors;
        if (auto limit = ProcessorsInCpuLimit(std::to_string(cycles), "10000"))
            count = std::min(count, *limit);
    }
    return std::max(count, 1);
}

std::uint64_t TotalAvailableMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    std::uint64_t total = GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
    // A job the process runs in may allow less.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr)) {
        auto limits = job.BasicLimitInformation.LimitFlags;
        // Both limits may be set at once, and the smaller one wins. If physical memory couldn't be
        // read, total is 0 and stays 0, because no limit is below it.
        if ((limits & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0 && job.JobMemoryLimit < total) total = job.JobMemoryLimit;
        if ((limits & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0 && job.ProcessMemoryLimit < total)
            total = job.ProcessMemoryLimit;
    }
    return total;
}

std::chrono::seconds LocalUtcOffset(std::chrono::system_clock::time_point instant) {
    // The local wall clock read back as if it were UTC differs from the instant by the offset.
    std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    std::tm local{};
    if (localtime_s(&local, &seconds) != 0) return std::chrono::seconds(0);
    std::time_t wall = _mkgmtime(&local);
    if (wall == static_cast<std::time_t>(-1)) return std::chrono::seconds(0);
    // A wall clock of 14:00 at 12:00 UTC gives 7200 seconds; zones west of UTC give a negative
    // offset.
    return std::chrono::seconds(wall - seconds);
}

// The C runtime's heap takes no settings from outside.
std::vector<std::pair<std::string, std::optional<std::string>>> AllocatorSettings() { return {}; }

}  // namespace kelvane::os
