#include <gtest/gtest.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/os/InterruptWatcher.h"
#include "platform/os/OperationCanceledError.h"
#include "platform/os/ProgramDirectory.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

using kelvane::os::InterruptWatcher;
using namespace std::chrono_literals;

namespace {

constexpr const char* kChildVariable = "KELVANE_WATCHED_CHILD";
constexpr const char* kEventChildVariable = "KELVANE_CONSOLE_EVENT_CHILD";
constexpr const char* kRepeatChildVariable = "KELVANE_REPEATED_EVENT_CHILD";

void Note(const std::filesystem::path& file, const std::string& line) {
    std::ofstream(file, std::ios::app) << line << '\n';
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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
            // The watch is on: the parent may send Ctrl+C now.
            std::fputs("watching\n", stdout);
            std::fflush(stdout);
            while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
            if (workAfterStop.count() < 0) throw kelvane::os::OperationCanceledError();
            std::this_thread::sleep_for(workAfterStop);
            return 5;
        },
        // Work that ends at its stop cannot outlive this grace however slow the machine.
        workAfterStop.count() == 0 ? 60000ms : 200ms);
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
        options.signalAfterOutput = "watching";  // however long wine takes to start the child
        options.timeoutSeconds = 20;
        auto result = kelvane::testing::RunProcess(
            {kelvane::os::ProgramPath().string(), "--gtest_filter=InterruptWatcherChild.*"}, options);
        EXPECT_EQ(result.exitCode, c.expected) << result.out << result.err;
    }
}

// Run as a child process by the next test: the console's handler gets the event while a run is
// watched; the run cleans up after its stop, noting what happens in a file.
TEST(InterruptWatcherChild, CleansUpAfterAConsoleEvent) {
    const char* spec = std::getenv(kEventChildVariable);
    if (spec == nullptr) GTEST_SKIP() << "run by ConsoleEventsStopTheRunWhichCleansUpBeforeTheProcessEnds";
    std::istringstream in(spec);
    unsigned long kind = 0;
    std::string notes;
    in >> kind >> notes;
    int code = InterruptWatcher::Run(
        [&](std::stop_token token) -> int {
            std::thread([kind, notes] {
                Note(notes, kelvane::os::detail::HandleConsoleEvent(kind) ? "taken" : "declined");
            }).detach();
            while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
            // Clean-up that takes a while: the process must not end under it.
            std::this_thread::sleep_for(300ms);
            Note(notes, "cleaned up");
            throw kelvane::os::OperationCanceledError();
        },
        2000ms);
    kelvane::os::EndProcess(code);
}

// Wine delivers no close, log-off or shut-down event to a console program, so the child hands the
// event to the watcher's handler itself. Those events stop the run, which cleans up, and the
// process ends with 143 through the run's way out: the handler never returns, since the system ends
// the process as soon as it does. Ctrl+Break stops the run as Ctrl+C does.
TEST(InterruptWatcher, ConsoleEventsStopTheRunWhichCleansUpBeforeTheProcessEnds) {
    struct Case {
        const char* what;
        DWORD kind;
        int expected;
        std::string notes;
    };
    const Case cases[] = {
        {"close", CTRL_CLOSE_EVENT, 143, "cleaned up\n"},
        {"log-off", CTRL_LOGOFF_EVENT, 143, "cleaned up\n"},
        {"shut-down", CTRL_SHUTDOWN_EVENT, 143, "cleaned up\n"},
        {"Ctrl+Break", CTRL_BREAK_EVENT, 130, "taken\ncleaned up\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kelvane::testing::TempDir temp;
        auto notes = temp.Path() / "notes.txt";
        kelvane::testing::ProcessOptions options;
        options.env[kEventChildVariable] = std::to_string(c.kind) + " " + notes.string();
        options.timeoutSeconds = 20;
        auto result =
            kelvane::testing::RunProcess({kelvane::os::ProgramPath().string(),
                                          "--gtest_filter=InterruptWatcherChild.CleansUpAfterAConsoleEvent"},
                                         options);
        EXPECT_EQ(result.exitCode, c.expected) << result.out << result.err;
        EXPECT_EQ(ReadAll(notes), c.notes);
    }
    // Outside a watched run the event is left to the system's default.
    EXPECT_FALSE(kelvane::os::detail::HandleConsoleEvent(CTRL_CLOSE_EVENT));
}

// Run as a child process by the next test: a second Ctrl+C and a close event come during the
// grace, a third Ctrl+C after the run.
TEST(InterruptWatcherChild, TakesFurtherEventsAfterTheFirst) {
    const char* notes = std::getenv(kRepeatChildVariable);
    if (notes == nullptr) GTEST_SKIP() << "run by FurtherEventsEndNothingTwice";
    const std::filesystem::path file = notes;
    auto handle = [&](DWORD kind, const char* when) {
        Note(file, std::string(kelvane::os::detail::HandleConsoleEvent(kind) ? "taken" : "declined") + when);
    };
    int code = InterruptWatcher::Run(
        [&](std::stop_token token) -> int {
            handle(CTRL_C_EVENT, "");
            while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
            handle(CTRL_C_EVENT, "");
            // Never returns, as for any close event.
            std::thread([] { kelvane::os::detail::HandleConsoleEvent(CTRL_CLOSE_EVENT); }).detach();
            std::this_thread::sleep_for(300ms);
            Note(file, "cleaned up");
            throw kelvane::os::OperationCanceledError();
        },
        2000ms);
    handle(CTRL_C_EVENT, " after the run");
    kelvane::os::EndProcess(code);
}

// The first event decides the code; the later ones, during the grace or after the run, are taken
// and dropped, where the system's default would end the process with its output cut.
TEST(InterruptWatcher, FurtherEventsEndNothingTwice) {
    kelvane::testing::TempDir temp;
    auto notes = temp.Path() / "notes.txt";
    kelvane::testing::ProcessOptions options;
    options.env[kRepeatChildVariable] = notes.string();
    options.timeoutSeconds = 20;
    auto result = kelvane::testing::RunProcess(
        {kelvane::os::ProgramPath().string(), "--gtest_filter=InterruptWatcherChild.TakesFurtherEventsAfterTheFirst"},
        options);
    EXPECT_EQ(result.exitCode, 130) << result.out << result.err;
    EXPECT_EQ(ReadAll(notes), "taken\ntaken\ncleaned up\ntaken after the run\n");
}
