#include "platform/os/InterruptWatcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

using kelvane::os::InterruptWatcher;
using namespace std::chrono_literals;

namespace {

// Waits for the token, then keeps going for `extra` before returning `code`.
int WaitForStop(std::stop_token token, std::chrono::milliseconds extra, int code) {
    while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(extra);
    return code;
}

}  // namespace

TEST(InterruptWatcher, WorkWithoutSignalKeepsItsCode) {
    EXPECT_EQ(InterruptWatcher::Run([](std::stop_token) { return 7; }), 7);
    EXPECT_EQ(InterruptWatcher::Run([](std::stop_token) { return -1; }), -1);
}

TEST(InterruptWatcher, ErrorOfTheWorkIsRaisedAgain) {
    EXPECT_THROW(InterruptWatcher::Run([](std::stop_token) -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
}

TEST(InterruptWatcher, SignalsCancelTheTokenAndGraceDecidesTheCode) {
    struct Case {
        int signal;
        std::chrono::milliseconds workAfterStop;
        int expected;
    };
    const Case cases[] = {
        {SIGINT, 0ms, 5},       // ends in time: its own code stands
        {SIGTERM, 0ms, 5},      //
        {SIGINT, 1500ms, 130},  // outlives the grace
        {SIGTERM, 1500ms, 143},
    };
    for (const auto& c : cases) {
        // The signal is sent from the work's thread, which blocks it like the watcher does.
        int code = InterruptWatcher::Run(
            [&](std::stop_token token) {
                kill(getpid(), c.signal);
                return WaitForStop(token, c.workAfterStop, 5);
            },
            200ms);
        EXPECT_EQ(code, c.expected) << "signal " << c.signal;
    }
    EXPECT_TRUE(InterruptWatcher::HasAbandonedWork());
    // The watcher leaves the signals as it found them: nothing stays blocked.
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGINT));
    EXPECT_FALSE(sigismember(&mask, SIGTERM));
}
