#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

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

}  // namespace
}  // namespace kelvane::os
