/*
 * Gathers facts about the machine and process from libc calls, /proc, os-release files and the
 * environment. Processor and memory figures start from what the machine offers and are then
 * lowered by the limits of the process's own control group, which OwnControlGroup locates in
 * either the unified or a per-controller hierarchy. The limit readers return none for a missing or
 * non-numeric file, so such a file leaves the figure unchanged. Nothing is cached, so each call
 * sees the current settings.
 */
#include "platform/os/SystemFacts.h"

#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>

extern char** environ;

namespace kelvane::os {
namespace {

// The value of one line KEY=value of an os-release file, quotes and escapes removed.
std::optional<std::string> OsReleaseValue(const char* path, std::string_view key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The length test keeps the look at the character after the key in range. Requiring "="
        // there stops VERSION from matching a VERSION_ID line.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=')
            continue;
        std::string_view raw = std::string_view(line).substr(key.size() + 1);
        if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
            char quote = raw.front();
            raw = raw.substr(1, raw.size() - 2);
            std::string value;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // Inside double quotes a backslash makes the next character literal, so "a\$b"
                // becomes a$b. Single-quoted text keeps its backslashes.
                if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
                value.push_back(raw[i]);
            }
            return value;
        }
        return std::string(raw);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tests for overflow before multiplying: 18446744073709551615 is accepted, while the same
        // number ending in 6 gives none.
        if (value > (UINT64_MAX - static_cast<unsigned>(c - '0')) / 10) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

std::optional<std::uint64_t> ReadUnsignedFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    // A missing or empty file fails here and gives none, just as a word does.
    if (!std::getline(in, text)) return std::nullopt;
    return ParseUnsigned(text);  // "max" and other words give none
}

// The folder of the process's own control group in the hierarchy that holds a controller, and
// whether that is the unified hierarchy.
struct ControlGroup {
    std::string folder;
    bool unified = false;
};

std::optional<ControlGroup> OwnControlGroup(std::string_view controller) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // The unified hierarchy has an empty controller list, so this line matches for whichever
        // controller was asked. "0::/a" gives the folder /sys/fs/cgroup/a.
        if (line.rfind("0::", 0) == 0) return ControlGroup{"/sys/fs/cgroup" + line.substr(3), true};
        auto first = line.find(':');
        auto second = line.find(':', first == std::string::npos ? 0 : first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
        // A list such as "cpu,cpuacct": the controller must be one of its names, not part of one.
        while (!controllers.empty()) {
            auto comma = controllers.find(',');
            // A line "4:cpu,cpuacct:/a" matches "cpu" and gives /sys/fs/cgroup/cpu/a. When there
            // is no comma, substr takes the whole remaining list.
            if (controllers.substr(0, comma) == controller)
                return ControlGroup{"/sys/fs/cgroup/" + std::string(controller) + line.substr(second + 1),
                                    false};
            if (comma == std::string_view::npos) break;
            controllers.remove_prefix(comma + 1);
        }
    }
    return std::nullopt;
}

// The memory limit of the process's own control group, when it has one.
std::optional<std::uint64_t> ControlGroupMemoryLimit() {
    auto group = OwnControlGroup("memory");
    if (!group) return std::nullopt;
    return ReadUnsignedFile(group->folder + (group->unified ? "/memory.max" : "/memory.limit_in_bytes"));
}

std::string FirstLineOfFile(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Processors' worth of time the process's own control group may use, when it is limited.
std::optional<int> ControlGroupCpuLimit() {
    auto group = OwnControlGroup("cpu");
    if (!group) return std::nullopt;
    // The older hierarchy keeps quota and period in separate files. A file that can't be read
    // yields empty text, which ProcessorsInCpuLimit treats as no limit.
    if (!group->unified)
        return ProcessorsInCpuLimit(FirstLineOfFile(group->folder + "/cpu.cfs_quota_us"),
                                    FirstLineOfFile(group->folder + "/cpu.cfs_period_us"));
    std::string line = FirstLineOfFile(group->folder + "/cpu.max");  // "<quota|max> <period>"
    auto blank = line.find(' ');
    if (blank == std::string::npos) return std::nullopt;
    // "150000 100000" splits at the blank into quota and period and gives 2 processors.
    return ProcessorsInCpuLimit(std::string_view(line).substr(0, blank),
                                std::string_view(line).substr(blank + 1));
}

}  // namespace

std::string EffectiveUserName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer is too small for the entry, so it doubles until it fits or reaches 1
    // MiB. If it still doesn't fit, found stays null and the name is empty.
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_name == nullptr) return {};
    // pw_name points into buffer, so it must be copied into the returned string before buffer is
    // destroyed.
    return found->pw_name;
}

std::string MachineName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back from the call and stays zero, so the name is terminated even if
    // it was cut.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    std::string text(name);
    auto dot = text.find('.');
    if (dot != std::string::npos) text.resize(dot);
    return text;
}

std::string OsDescription() {
    // The first file that yields a usable name wins. PRETTY_NAME is preferred when not empty, then
    // NAME with VERSION if present; the kernel's name and release are the last resort.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto pretty = OsReleaseValue(path, "PRETTY_NAME"); pretty && !pretty->empty()) return *pretty;
        if (auto name = OsReleaseValue(path, "NAME")) {
            auto version = OsReleaseValue(path, "VERSION");
            return version ? *name + " " + *version : *name;
        }
    }
    return OsPlatformVersion();
}

std::string OsPlatformVersion() {
    utsname info{};
    if (::uname(&info) != 0) return "Linux";
    return std::string(info.sysname) + " " + info.release;
}

std::string PlatformIdentifier() {
#if defined(__x86_64__)
    return "linux-x64";
#elif defined(__aarch64__)
    return "linux-arm64";
#elif defined(__i386__)
    return "linux-x86";
#else
    return "linux";
#endif
}

int ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts just the processors this process may be scheduled on. The number
    // online stands in when the mask can't be read.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

int UsableProcessorCount() {
    int count = ProcessorCount();
    if (auto limit = ControlGroupCpuLimit()) count = std::min(count, *limit);
    // Keeps the promised minimum of 1 whatever the limit says.
    return std::max(count, 1);
}

std::uint64_t TotalAvailableMemory() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    // UINT64_MAX stands for an unknown size, so the minimums below still work when a limit is the
    // only figure available.
    std::uint64_t total = pages > 0 && pageSize > 0
                              ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                              : UINT64_MAX;
    if (auto limit = ControlGroupMemoryLimit()) total = std::min(total, *limit);
    rlimit as{};
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        total = std::min<std::uint64_t>(total, as.rlim_cur);
    // With neither a physical size nor a limit known, the result is 0 instead of the huge
    // placeholder. With 8 GiB of memory and a 2 GiB group limit it is 2 GiB.
    return total == UINT64_MAX ? 0 : total;
}

std::vector<std::pair<std::string, std::optional<std::string>>> AllocatorSettings() {
    std::vector<std::pair<std::string, std::optional<std::string>>> result;
    auto add = [&](std::string_view setting) {
        // Splits at the first "=", so a value may itself contain more of them.
        auto eq = setting.find('=');
        if (eq == std::string_view::npos)
            result.emplace_back(std::string(setting), std::nullopt);
        else
            result.emplace_back(std::string(setting.substr(0, eq)), std::string(setting.substr(eq + 1)));
    };
    for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
        std::string_view entry = *env;
        if (entry.rfind("MALLOC_", 0) == 0) {
            add(entry);
        } else if (entry.rfind("GLIBC_TUNABLES=", 0) == 0) {
            std::string_view list = entry.substr(std::strlen("GLIBC_TUNABLES="));
            while (!list.empty()) {
                auto colon = list.find(':');
                auto item = list.substr(0, colon);
                // GLIBC_TUNABLES is a colon-separated list that also carries settings for other
                // parts of glibc; just the malloc ones are kept, under their full names.
                if (item.rfind("glibc.malloc.", 0) == 0) add(item);
                if (colon == std::string_view::npos) break;
                list.remove_prefix(colon + 1);
            }
        }
    }
    return result;
}

std::chrono::seconds LocalUtcOffset(std::chrono::system_clock::time_point instant) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return std::chrono::seconds(0);
    // The offset is the one in force at that instant, daylight saving included, and is positive
    // east of UTC.
    return std::chrono::seconds(local.tm_gmtoff);
}

}  // namespace kelvane::os
