#include "platform/os/SecureRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

using kelvane::os::FillSecureRandom;

TEST(SecureRandom, FillsTheWholeBufferWithFreshBytes) {
    FillSecureRandom({});  // nothing to fill is no error
    std::vector<std::uint8_t> a(64 * 1024), b(64 * 1024);
    FillSecureRandom(a);
    FillSecureRandom(b);
    EXPECT_NE(a, b);
    // Every byte value turns up in 64 KiB of uniform bytes (a gap has odds of about 1 in 10^108).
    std::array<bool, 256> seen{};
    for (auto byte : a) seen[byte] = true;
    for (int value = 0; value < 256; ++value) EXPECT_TRUE(seen[value]) << value;
    // The tail is filled as well as the head.
    std::vector<std::uint8_t> tail(a.end() - 32, a.end());
    EXPECT_NE(tail, std::vector<std::uint8_t>(32, 0));
}

TEST(SecureRandom, ServesManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<std::vector<std::uint8_t>> buffers(8, std::vector<std::uint8_t>(4096));
    for (auto& buffer : buffers) threads.emplace_back([&buffer] { FillSecureRandom(buffer); });
    for (auto& t : threads) t.join();
    for (std::size_t i = 1; i < buffers.size(); ++i) EXPECT_NE(buffers[i], buffers[0]);
}
