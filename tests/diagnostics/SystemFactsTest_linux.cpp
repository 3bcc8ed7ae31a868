#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/os/SystemFacts.h"

namespace kelvane::os {
namespace {

// The first line a shell command prints, without its line feed.
std::string FirstLineOf(const char* command) {
    std::string out;
    if (FILE* pipe = ::popen(command, "r")) {
        std::array<char, 512> buffer{};
        if (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) out = buffer.data();
        ::pclose(pipe);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(SystemFacts, AgreeWithTheSystemTools) {
    EXPECT_EQ(EffectiveUserName(), FirstLineOf("id -un 2>/dev/null"));
    EXPECT_EQ(ProcessorCount(), std::stoi(FirstLineOf("nproc")));
    std::string host = FirstLineOf("uname -n");
    EXPECT_EQ(MachineName(), host.substr(0, host.find('.')));
    EXPECT_EQ(OsPlatformVersion(), FirstLineOf("uname -s") + " " + FirstLineOf("uname -r"));
    EXPECT_EQ(PlatformIdentifier(), "linux-x64");
    EXPECT_FALSE(OsDescription().empty());
    EXPECT_GT(TotalAvailableMemory(), 0u);
}

TEST(SystemFacts, AllocatorSettingsComeFromTheEnvironment) {
    ::setenv("MALLOC_ARENA_MAX", "2", 1);
    ::setenv("GLIBC_TUNABLES", "glibc.rtld.nns=2:glibc.malloc.tcache_count=0:glibc.malloc.check", 1);
    auto settings = AllocatorSettings();
    ::unsetenv("MALLOC_ARENA_MAX");
    ::unsetenv("GLIBC_TUNABLES");
    using Setting = std::pair<std::string, std::optional<std::string>>;
    auto has = [&](const Setting& s) {
        return std::find(settings.begin(), settings.end(), s) != settings.end();
    };
    EXPECT_TRUE(has({"MALLOC_ARENA_MAX", "2"}));
    EXPECT_TRUE(has({"glibc.malloc.tcache_count", "0"}));
    EXPECT_TRUE(has({"glibc.malloc.check", std::nullopt}));
    EXPECT_FALSE(has({"glibc.rtld.nns", "2"}));
}

// A control group's limit as its files give it: "cpu.max" of the unified hierarchy, the quota and
// period files of the older one.
TEST(SystemFacts, ProcessorsInACpuLimit) {
    struct Case {
        const char* quota;
        const char* period;
        std::optional<int> processors;
    };
    const std::vector<Case> cases = {
        {"max", "100000", std::nullopt},
        {"-1", "100000", std::nullopt},
        {"200000", "100000", 2},
        {"150000", "100000", 2},
        {"50000", "100000", 1},
        {"0", "100000", 1},
        {"400000\n", "100000\n", 4},
        {"100000", "0", std::nullopt},
        {"", "100000", std::nullopt},
        {"2e5", "100000", std::nullopt},
        {"99999999999999999999", "1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessorsInCpuLimit(c.quota, c.period), c.processors) << c.quota << " / " << c.period;
}

// What the process may use follows its affinity, which a thread that narrows its own passes on.
TEST(SystemFacts, UsableProcessorsFollowTheAffinity) {
    const int all = UsableProcessorCount();
    EXPECT_GE(all, 1);
    EXPECT_LE(all, ProcessorCount());
    int narrowed = 0;
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &set)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        narrowed = UsableProcessorCount();
    }).join();
    EXPECT_EQ(narrowed, std::min(2, all));
}

}  // namespace
}  // namespace kelvane::os
