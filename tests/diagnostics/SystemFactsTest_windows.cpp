#include <gtest/gtest.h>
#include <windows.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/os/SystemFacts.h"

namespace kelvane::os {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The system's own environment names the logged-on user, the computer and the processors.
TEST(SystemFacts, AgreeWithTheSystemEnvironment) {
    ASSERT_FALSE(Env("USERNAME").empty());
    EXPECT_EQ(EffectiveUserName(), Env("USERNAME"));
    ASSERT_FALSE(Env("COMPUTERNAME").empty());
    EXPECT_EQ(MachineName(), Env("COMPUTERNAME"));
    // A process bound to some of the processors (a runner's cpuset, start /affinity) counts those.
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_EQ(ProcessorCount(), process == system ? std::stoi(Env("NUMBER_OF_PROCESSORS"))
                                                  : std::popcount(static_cast<std::uint64_t>(process)));
    EXPECT_EQ(PlatformIdentifier(), "win-x64");
    EXPECT_EQ(OsDescription().rfind("Windows ", 0), 0u) << OsDescription();
    EXPECT_EQ(OsPlatformVersion().rfind("Windows NT ", 0), 0u) << OsPlatformVersion();
    EXPECT_GT(TotalAvailableMemory(), 0u);
    EXPECT_TRUE(AllocatorSettings().empty());
}

}  // namespace
}  // namespace kelvane::os
