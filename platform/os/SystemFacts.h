#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Facts about the machine and the running program, as the operating system reports them.
namespace kelvane::os {

// Account name of the process's effective user; empty when the user database has no entry.
std::string EffectiveUserName();

// The machine's name, cut before its first ".".
std::string MachineName();

// The operating system as a person names it: the distribution's name and version.
std::string OsDescription();

// The kernel's name and release, for example "Linux 6.1.0-18-amd64".
std::string OsPlatformVersion();

// The build's platform identifier, for example "linux-x64".
std::string PlatformIdentifier();

// Logical processors this process may run on.
int ProcessorCount();

// Processors this process may keep busy at once: ProcessorCount, bounded by a processor-time limit
// the system places on it (a control group's CPU quota, a job's CPU rate); at least 1.
int UsableProcessorCount();

// Processors' worth of time a limit of quota per period allows, rounded up; none for no limit
// ("max" or a negative quota) or a text that is not a number.
std::optional<int> ProcessorsInCpuLimit(std::string_view quota, std::string_view period);

// Bytes of memory the process can use: the smallest of physical memory and the limits placed on it.
std::uint64_t TotalAvailableMemory();

// The heap allocator's settings given to this process, in the order they were given; a setting
// given without "=" has no value.
std::vector<std::pair<std::string, std::optional<std::string>>> AllocatorSettings();

// Offset of the local time zone from UTC at an instant.
std::chrono::seconds LocalUtcOffset(std::chrono::system_clock::time_point instant);

}  // namespace kelvane::os
