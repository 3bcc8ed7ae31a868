#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "VornAppServiceFixtures.h"
#include "console/DirectConsoleLogger.h"
#include "hosting/VornAppService.h"
#include "platform/apphost/Configuration.h"
#include "platform/logging/LoggerFactory.h"
#include "platform/logging/MemoryLoggerProvider.h"
#include "support/TempDir.h"

namespace kelvane::hosting {
namespace {

struct ChildRun {
    int status = 0;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the body in a child process whose standard output and error go to files, as the program's
// do: the service logs through the console logger, errors that escape reach the process's handlers.
ChildRun InChild(const std::function<void()>& body) {
    kelvane::testing::TempDir dir;
    auto outPath = dir.Path() / "out";
    auto errPath = dir.Path() / "err";
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr))
            ::_exit(90);
        body();
        std::fflush(nullptr);
        ::_exit(0);
    }
    ChildRun run;
    ::waitpid(pid, &run.status, 0);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

std::unique_ptr<VornAppService> MakeService(
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>()) {
    auto factory =
        std::make_shared<logging::LoggerFactory>(std::vector<std::shared_ptr<logging::ILoggerProvider>>{
            std::make_shared<console::DirectConsoleLoggerProvider>()});
    apphost::HostEnvironment environment("App", "Production", "/");
    return std::make_unique<VornAppService>(environment, TestVersion(),
                                            apphost::ConfigurationBuilder().Build(), factory, registry,
                                            TestBuildRecords());
}

// An error that escapes the function of a thread: nothing catches it.
void EscapeFromThread(std::function<void()> thrower) {
    std::thread([thrower] { thrower(); }).join();
}

void ThrowBoom() {
    throw std::runtime_error("boom");
}

enum class Phase { BeforeStart, Running, AfterStop, AfterFailedStop };

// Sets the process up and takes the service to the phase; the service is left alive.
std::unique_ptr<VornAppService> EnterPhase(Phase phase) {
    VornAppService::SetDefaults();
    auto registry = std::make_shared<FakeRegistry>();
    auto service = MakeService(registry);
    if (phase == Phase::BeforeStart) return service;
    service->StartAsync({});
    if (phase == Phase::AfterStop) service->StopAsync({});
    if (phase == Phase::AfterFailedStop) {
        registry->failure = std::make_exception_ptr(std::runtime_error("wait failed"));
        try {
            service->StopAsync({});
        } catch (const std::runtime_error&) {
        }
    }
    return service;
}

const char* kConsoleLine = "*** Unhandled exception: std::runtime_error: boom\n";
const char* kLogEntry = "*** Unhandled exception\nException: std::runtime_error: boom\n";

TEST(ErrorRouting, UnhandledErrorsGoToStandardErrorOutsideTheRunAndToTheLogInside) {
    struct Case {
        const char* name;
        Phase phase;
        bool logged;
    };
    const Case cases[] = {
        {"before start", Phase::BeforeStart, false},
        {"while running", Phase::Running, true},
        {"after stop", Phase::AfterStop, false},
        {"after a failed stop", Phase::AfterFailedStop, false},
    };
    for (const auto& c : cases) {
        auto run = InChild([&] {
            auto service = EnterPhase(c.phase);
            EscapeFromThread(ThrowBoom);
        });
        // The process still ends, with a plain failure rather than through an abort.
        ASSERT_TRUE(WIFEXITED(run.status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << c.name;
        if (c.logged) {
            EXPECT_NE(run.out.find(kLogEntry), std::string::npos) << c.name << "\n" << run.out;
            EXPECT_EQ(run.err, "") << c.name;
        } else {
            EXPECT_EQ(run.err, kConsoleLine) << c.name;
            EXPECT_EQ(run.out.find("*** Unhandled"), std::string::npos) << c.name << "\n" << run.out;
        }
    }
}

TEST(ErrorRouting, WhatEscapesWithoutBeingAnErrorIsLoggedWithoutOne) {
    auto run = InChild([] {
        auto service = EnterPhase(Phase::Running);
        EscapeFromThread([] { throw 42; });
    });
    EXPECT_NE(run.out.find("*** Unhandled exception\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Exception: "), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(ErrorRouting, UnobservedTaskErrorsFollowThePhasesAndTheProcessGoesOn) {
    struct Case {
        Phase phase;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {Phase::BeforeStart, "", "*** Unobserved task exception: std::runtime_error: lost\n"},
        {Phase::Running, "*** Unobserved task exception\nException: std::runtime_error: lost\n", ""},
        {Phase::AfterStop, "", "*** Unobserved task exception: std::runtime_error: lost\n"},
        {Phase::AfterFailedStop, "", "*** Unobserved task exception: std::runtime_error: lost\n"},
    };
    for (const auto& c : cases) {
        auto run = InChild([&] {
            auto service = EnterPhase(c.phase);
            std::fputs("--\n", stdout);  // what follows is the task's
            std::fflush(stdout);
            // A fire-and-forget task whose error nobody waits for.
            FireAndForgetHost registry(std::make_shared<logging::MemoryLoggerProvider>()->CreateLogger("r"));
            registry.Run([] { throw std::runtime_error("lost"); });
            registry.WhenAllAsync({});
        });
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 0);
        auto marker = run.out.find("--\n");
        ASSERT_NE(marker, std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(marker + 3), c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
}  // namespace kelvane::hosting
