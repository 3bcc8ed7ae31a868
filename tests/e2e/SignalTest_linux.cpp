// How `kelvane` meets the signals that ask it to end: those it was started with ignored stay
// ignored, and further ones after the first end nothing twice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "e2e/Output.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/TestPortal.h"

namespace {

namespace fs = std::filesystem;
using kelvane::testing::KelvanePath;
using kelvane::testing::PortalScenario;
using kelvane::testing::ProcessOptions;
using kelvane::testing::ProcessResult;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;
using kelvane::testing::TestCertificateAuthority;
using kelvane::testing::TestPortal;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kToken = "DN_m-hEtiBw-x017uu6qo0atLY2PjJwBNA9V5MZ6U9tUFPDTvuAtcTKn89SHQm4M";
const std::string kNewId = "018f2a3b-4c5d-7e6f-8a9b-0c1d2e3f4a5b";

std::vector<std::string> Entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

// The host's lines as it stops: the run ended through its own way out, not by a signal's default.
void ExpectClosingLines(const ProcessResult& result) {
    EXPECT_EQ(result.killedBy, 0);
    EXPECT_THAT(result.out, HasSubstr("\nCPU Time: "));
    EXPECT_THAT(result.out, HasSubstr("\nStarted: "));
}

// The sample app packed once, for the pushes.
const fs::path& SamplePackage() {
    static TempDir dir;
    static const fs::path package = [] {
        const auto out = dir.Path() / "sample.pkg";
        const auto result = RunProcess({KelvanePath(), "package", "--dir",
                                        KELVANE_SOURCE_DIR "/examples/hello-app", "--out", out.string()});
        if (result.exitCode != 0) throw std::runtime_error("packing the sample failed: " + result.err);
        return out;
    }();
    return package;
}

// A push whose upload the portal holds from its first message until `holdMs` have passed, run
// through the shell so that the given signals start ignored, with the signals of `options` sent.
ProcessResult PushHeld(const std::string& ignored, int holdMs, ProcessOptions options) {
    // Declared before the portal: its handler may still wait on them until the portal has stopped.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    TestPortal portal(PortalScenario::Parse({"upload.id=" + kNewId}));
    portal.OnUploadMessage([&](std::size_t index) {
        if (index != 0) return;
        std::unique_lock lock(mutex);
        released.wait_for(lock, std::chrono::milliseconds(holdMs), [&] { return release; });
    });
    portal.Start();
    TempDir scratch;
    options.env["SSL_CERT_FILE"] = TestCertificateAuthority::Shared().CertificateFile().string();
    options.workingDirectory = scratch.Path().string();
    const std::string traps = ignored.empty() ? "" : "trap '' " + ignored + "; ";
    auto result = RunProcess({"/bin/sh", "-c", traps + "exec \"$0\" \"$@\"", KelvanePath(), "push", "--file",
                              SamplePackage().string(), "--authToken", kToken, "--host",
                              "127.0.0.1:" + std::to_string(portal.Port())},
                             options);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    return result;
}

// Started as `nohup` or a script's background job starts it, the push takes no notice of the
// ignored signal, which arrives while the upload is held, and ends as a whole push.
TEST(Signals, ASignalIgnoredAtStartStaysIgnored) {
    struct Case {
        const char* ignored;
        int signal;
    };
    const Case cases[] = {{"HUP", SIGHUP}, {"INT QUIT", SIGINT}, {"INT QUIT", SIGQUIT}, {"TERM", SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ignored);
        ProcessOptions options;
        options.signalNumber = c.signal;
        options.signalDelayMs = 1500;
        // Held past the signal and the grace it would give: only a push that never saw it ends well.
        const auto result = PushHeld(c.ignored, 4500, options);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_TRUE(kelvane::testing::HasLine(result.out, "App Push result: 0")) << result.out;
        ExpectClosingLines(result);
    }
    // Not ignored, the same signal ends the held push with its code.
    ProcessOptions options;
    options.signalNumber = SIGHUP;
    options.signalDelayMs = 1500;
    const auto result = PushHeld("", 10000, options);
    EXPECT_EQ(result.exitCode, 129) << result.out << result.err;
    EXPECT_THAT(result.out, Not(HasSubstr("App Push result")));
    ExpectClosingLines(result);
}

// A second signal during the grace is taken and dropped: the run ends once,
// with the first signal's code, its clean-up and its closing lines. The package run gives up within
// its grace and removes what it wrote; the held push outlives its grace.
TEST(Signals, FurtherSignalsEndNothingTwice) {
    struct Case {
        const char* what;
        bool push;
        int first;
        std::vector<std::pair<int, int>> more;  // signal, milliseconds from the start
        int expected;
    };
    const Case cases[] = {
        // The package run ends some 20 ms after its stop.
        {"two Ctrl+C", false, SIGINT, {{SIGINT, 1505}}, 130},
        {"two SIGQUIT", false, SIGQUIT, {{SIGQUIT, 1505}}, 131},
        {"SIGHUP, then SIGTERM and SIGINT", false, SIGHUP, {{SIGTERM, 1503}, {SIGINT, 1506}}, 129},
        {"two SIGTERM to a held push", true, SIGTERM, {{SIGTERM, 1600}}, 143},
        {"Ctrl+C, then SIGQUIT to a held push", true, SIGINT, {{SIGQUIT, 1600}}, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessOptions options;
        options.signalNumber = c.first;
        options.signalDelayMs = 1500;
        options.moreSignals = c.more;
        ProcessResult result;
        if (c.push) {
            result = PushHeld("", 10000, options);
            EXPECT_THAT(result.out, Not(HasSubstr("App Push result")));
        } else {
            TempDir temp;
            const auto app = temp.Path() / "app";
            const auto tmp = temp.Path() / "tmp";
            fs::create_directories(tmp);
            fs::create_directories(app / "server");
            std::ofstream(app / "vorn-manifest.json")
                << R"({"version":"1.0.0","id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e",)"
                << R"("package":{"server":{"launch":"main.js","deploy":["server"],"nodeModules":[]}}})";
            // Compressing 64 GiB of zeros outlasts every signal here.
            std::ofstream(app / "server/zeros.bin").close();
            fs::resize_file(app / "server/zeros.bin", 64ull << 30);
            options.env["TMPDIR"] = tmp.string();
            result = RunProcess({KelvanePath(), "package", "--dir", app.string()}, options);
            EXPECT_THAT(result.out, HasSubstr("Manifest file is valid\n"));
            EXPECT_THAT(Entries(tmp), IsEmpty());
            EXPECT_THAT(Entries(app), ::testing::UnorderedElementsAre("vorn-manifest.json", "server"));
        }
        EXPECT_EQ(result.exitCode, c.expected) << result.out << result.err;
        ExpectClosingLines(result);
    }
}

}  // namespace
