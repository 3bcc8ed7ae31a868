#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os/InterruptWatcher.h"
#include "platform/os/OperationCanceledError.h"
#include "platform/os/ProgramDirectory.h"
#include "support/ProcessRunner.h"

using kelvane::os::InterruptWatcher;
using namespace std::chrono_literals;

namespace {

constexpr const char* kChildVariable = "KELVANE_WATCHED_CHILD";

}  // namespace

TEST(InterruptWatcher, WorkWithoutInterruptKeepsItsCodeAndErrors) {
    EXPECT_EQ(InterruptWatcher::Run([](std::stop_token) { return 7; }), 7);
    EXPECT_EQ(InterruptWatcher::Run([](std::stop_token) { return -1; }), -1);
    EXPECT_THROW(InterruptWatcher::Run([](std::stop_token) -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
}

// Run as a child process by the next test: waits for Ctrl+C, then works on for the given time.
TEST(InterruptWatcherChild, WorksOnAfterCtrlC) {
    const char* extra = std::getenv(kChildVariable);
    if (extra == nullptr) GTEST_SKIP() << "run by CtrlCCancelsTheTokenAndGraceDecidesTheCode";
    // A negative time: gives up at once with OperationCanceledError.
    auto workAfterStop = std::chrono::milliseconds(std::stoi(extra));
    int code = InterruptWatcher::Run(
        [&](std::stop_token token) {
            while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
            if (workAfterStop.count() < 0) throw kelvane::os::OperationCanceledError();
            std::this_thread::sleep_for(workAfterStop);
            return 5;
        },
        200ms);
    kelvane::os::EndProcess(code);
}

TEST(InterruptWatcher, CtrlCCancelsTheTokenAndGraceDecidesTheCode) {
    // The test support can send Ctrl+C to one process only under wine.
    if (!std::filesystem::exists("Z:/proc/self")) GTEST_SKIP() << "not under wine";
    struct Case {
        int workAfterStopMs;
        int expected;
    };
    for (const Case& c : {Case{0, 5}, Case{-1, 130}, Case{1500, 130}}) {
        kelvane::testing::ProcessOptions options;
        options.env[kChildVariable] = std::to_string(c.workAfterStopMs);
        options.signalNumber = SIGINT;
        options.signalDelayMs = 2500;  // wine starts the child and its watch well before
        options.timeoutSeconds = 20;
        auto result = kelvane::testing::RunProcess(
            {kelvane::os::ProgramPath().string(), "--gtest_filter=InterruptWatcherChild.*"}, options);
        EXPECT_EQ(result.exitCode, c.expected) << result.out << result.err;
    }
}
