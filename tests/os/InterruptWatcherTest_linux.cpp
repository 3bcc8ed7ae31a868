#include "platform/os/InterruptWatcher.h"

#include "platform/os/OperationCanceledError.h"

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
    // Giving up without a signal is an error like any other.
    EXPECT_THROW(
        InterruptWatcher::Run([](std::stop_token) -> int { throw kelvane::os::OperationCanceledError(); }),
        kelvane::os::OperationCanceledError);
}

TEST(InterruptWatcher, SignalsCancelTheTokenAndGraceDecidesTheCode) {
    struct Case {
        int signal;
        std::chrono::milliseconds workAfterStop;
        bool givesUp;  // raises OperationCanceledError instead of returning
        int expected;
    };
    const Case cases[] = {
        {SIGINT, 0ms, false, 5},        // ends in time: its own code stands
        {SIGTERM, 0ms, false, 5},       //
        {SIGHUP, 0ms, false, 5},        //
        {SIGQUIT, 0ms, false, 5},       //
        {SIGINT, 0ms, true, 130},       // gives up in time: ends as stopped, cleaned up
        {SIGTERM, 0ms, true, 143},      //
        {SIGHUP, 0ms, true, 129},       //
        {SIGQUIT, 0ms, true, 131},      //
        {SIGINT, 1500ms, false, 130},   // outlives the grace
        {SIGTERM, 1500ms, false, 143},  //
        {SIGHUP, 1500ms, false, 129},   //
        {SIGQUIT, 1500ms, false, 131},
    };
    for (const auto& c : cases) {
        // The signal is sent from the work's thread, which blocks it like the watcher does.
        int code = InterruptWatcher::Run(
            [&](std::stop_token token) {
                kill(getpid(), c.signal);
                int own = WaitForStop(token, c.workAfterStop, 5);
                if (c.givesUp) throw kelvane::os::OperationCanceledError();
                return own;
            },
            200ms);
        EXPECT_EQ(code, c.expected) << "signal " << c.signal;
    }
    EXPECT_TRUE(InterruptWatcher::HasAbandonedWork());
    // The watcher leaves the signals as it found them: nothing stays blocked.
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) EXPECT_FALSE(sigismember(&mask, signal)) << signal;
}
