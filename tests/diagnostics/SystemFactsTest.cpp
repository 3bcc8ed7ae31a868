#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/os/NetworkInterfaces.h"
#include "platform/os/ProcessStatistics.h"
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

TEST(ProcessStatistics, DescribeThisProcess) {
    auto before = CurrentProcessorTimes();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    volatile unsigned spin = 0;
    while (std::chrono::steady_clock::now() < until) spin = spin + 1;
    auto after = CurrentProcessorTimes();
    EXPECT_GT(after.UserTime + after.KernelTime, before.UserTime + before.KernelTime);
    auto memory = CurrentMemoryStatistics();
    EXPECT_GT(memory.PeakWorkingSetBytes, 0u);
    EXPECT_GE(memory.PeakVirtualBytes, memory.PeakWorkingSetBytes);
    EXPECT_GE(memory.HeapSizeBytes, memory.HeapInUseBytes);

    auto started = ProcessStartTime();
    auto now = std::chrono::system_clock::now();
    EXPECT_LE(started, now + std::chrono::seconds(1));
    EXPECT_GT(started, now - std::chrono::minutes(10));
}

TEST(NetworkInterfaces, ListUpInterfacesWithTextForms) {
    for (const auto& address : UpInterfaceAddresses()) {
        EXPECT_FALSE(address.InterfaceName.empty());
        EXPECT_EQ(address.Text.find(':') != std::string::npos, address.IsIpv6) << address.Text;
    }
    // The loopback interface is up on any machine that runs these tests.
    auto all = UpInterfaceAddresses();
    EXPECT_TRUE(
        std::any_of(all.begin(), all.end(), [](const InterfaceAddress& a) { return a.Text == "127.0.0.1"; }));
}

}  // namespace
}  // namespace kelvane::os
