#include "platform/os/ProcessStatistics.h"

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace kelvane::os {
namespace {

// A "Name:   123 kB" line of /proc/self/status, in bytes.
std::uint64_t StatusKilobytes(const std::string& status, const std::string& name) {
    auto at = status.find("\n" + name + ":");
    if (at == std::string::npos) return 0;
    std::istringstream line(status.substr(at + name.size() + 2));
    std::uint64_t kb = 0;
    line >> kb;
    return kb * 1024;
}

std::chrono::microseconds ToMicroseconds(const timeval& tv) {
    return std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
}

}  // namespace

ProcessorTimes CurrentProcessorTimes() {
    ProcessorTimes times;
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) {
        times.UserTime = ToMicroseconds(usage.ru_utime);
        times.KernelTime = ToMicroseconds(usage.ru_stime);
    }
    return times;
}

MemoryStatistics CurrentMemoryStatistics() {
    MemoryStatistics stats;
    std::ifstream in("/proc/self/status");
    std::string status =
        "\n" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    stats.PeakWorkingSetBytes = StatusKilobytes(status, "VmHWM");
    stats.PeakVirtualBytes = StatusKilobytes(status, "VmPeak");
    struct mallinfo2 heap = ::mallinfo2();
    stats.HeapInUseBytes = heap.uordblks + heap.hblkhd;
    stats.HeapSizeBytes = heap.arena + heap.hblkhd;
    return stats;
}

std::chrono::system_clock::time_point ProcessStartTime() {
    // Field 22 of /proc/self/stat is the start in clock ticks after boot. The process's age is the
    // time since boot now minus that; the wall clock now minus the age is the start (the boot time of
    // /proc/stat is whole seconds only). The command name (field 2) may hold blanks and parentheses,
    // so fields are counted from its closing parenthesis.
    auto now = std::chrono::system_clock::now();
    timespec sinceBoot{};
    long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        return now;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    unsigned long long startTicks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 22) {
            startTicks = std::stoull(field);
            break;
        }
    }
    using std::chrono::nanoseconds;
    auto bootToNow = std::chrono::seconds(sinceBoot.tv_sec) + nanoseconds(sinceBoot.tv_nsec);
    auto bootToStart = nanoseconds(static_cast<long long>(startTicks * 1'000'000'000ull /
                                                          static_cast<unsigned long long>(ticksPerSecond)));
    if (bootToStart > bootToNow) return now;
    return now - std::chrono::duration_cast<std::chrono::system_clock::duration>(bootToNow - bootToStart);
}

}  // namespace kelvane::os
