#include "platform/os/InterruptWatcher.h"

#include "platform/os/OperationCanceledError.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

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
        // Work that ends at its stop is given a grace it cannot outlive however slow the machine;
        // work that works on is given a short one.
        const auto grace = c.workAfterStop == 0ms ? 60s : 200ms;
        // The signal is sent from the work's thread, which blocks it like the watcher does.
        int code = InterruptWatcher::Run(
            [&](std::stop_token token) {
                kill(getpid(), c.signal);
                int own = WaitForStop(token, c.workAfterStop, 5);
                if (c.givesUp) throw kelvane::os::OperationCanceledError();
                return own;
            },
            grace);
        EXPECT_EQ(code, c.expected) << "signal " << c.signal;
    }
    EXPECT_TRUE(InterruptWatcher::HasAbandonedWork());
}

bool Blocked(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

bool Pending(int signal) {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signal) == 1;
}

TEST(InterruptWatcher, ARunThatIsNotStoppedLeavesTheSignalsAsItFoundThem) {
    EXPECT_EQ(InterruptWatcher::Run([](std::stop_token) { return 3; }), 3);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) EXPECT_FALSE(Blocked(signal)) << signal;
}

// A process started with a signal ignored (nohup, a background job of a script) keeps it ignored:
// the run neither blocks nor reads it, so it does not stop the work; the other signals still do.
TEST(InterruptWatcher, ASignalIgnoredAtStartStaysIgnored) {
    for (int ignored : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(ignored);
        ASSERT_NE(signal(ignored, SIG_IGN), SIG_ERR);
        bool blockedInWork = true;
        bool stopped = false;
        int code = InterruptWatcher::Run(
            [&](std::stop_token token) {
                blockedInWork = Blocked(ignored);
                kill(getpid(), ignored);
                for (int i = 0; i < 300 && !token.stop_requested(); ++i) std::this_thread::sleep_for(1ms);
                stopped = token.stop_requested();
                return 5;
            },
            200ms);
        EXPECT_EQ(code, 5);
        EXPECT_FALSE(stopped);
        EXPECT_FALSE(blockedInWork);
        EXPECT_FALSE(Pending(ignored));
        signal(ignored, SIG_DFL);
    }
}

// Signals after the first, during the grace or after the run, neither change its code nor end the
// process by their default effect: they stay blocked from the first stop on.
TEST(InterruptWatcher, FurtherSignalsAfterAStopEndNothing) {
    struct Case {
        int first;
        std::vector<int> further;
        bool givesUp;
        int expected;
    };
    const Case cases[] = {
        {SIGINT, {SIGINT}, true, 130},          {SIGQUIT, {SIGQUIT}, true, 131},
        {SIGHUP, {SIGTERM, SIGINT}, true, 129}, {SIGINT, {SIGTERM}, false, 130},  // outlives the grace
        {SIGTERM, {SIGTERM}, false, 143},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        int code = InterruptWatcher::Run(
            [&](std::stop_token token) -> int {
                kill(getpid(), c.first);
                WaitForStop(token, 0ms, 0);
                for (int signal : c.further) {
                    kill(getpid(), signal);
                    std::this_thread::sleep_for(20ms);
                }
                if (!c.givesUp) std::this_thread::sleep_for(1500ms);
                throw kelvane::os::OperationCanceledError();
            },
            300ms);
        EXPECT_EQ(code, c.expected);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) EXPECT_TRUE(Blocked(signal)) << signal;
    }
    // Still alive: a signal now waits, and a later run takes it as its stop.
    kill(getpid(), SIGHUP);
    EXPECT_TRUE(Pending(SIGHUP));
    EXPECT_EQ(InterruptWatcher::Run([](std::stop_token token) { return WaitForStop(token, 0ms, 4); }, 60s), 4);
}
