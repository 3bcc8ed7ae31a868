#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/os/NetworkInterfaces.h"
#include "platform/os/ProcessStatistics.h"
#include "platform/os/SystemFacts.h"

namespace kelvane::os {
namespace {

TEST(ProcessStatistics, DescribeThisProcess) {
    auto before = CurrentProcessorTimes();
    // Spin until the processor times move: some systems count them in coarse ticks.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    volatile unsigned spin = 0;
    auto after = before;
    while (after.UserTime + after.KernelTime == before.UserTime + before.KernelTime &&
           std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 100000; ++i) spin = spin + 1;
        after = CurrentProcessorTimes();
    }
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
