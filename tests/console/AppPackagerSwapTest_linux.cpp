#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "../manifest/RecordingConsole.h"
#include "console/AppPackager.h"
#include "platform/os/InterruptWatcher.h"
#include "support/TarInspect.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using kelvane::console::AppPackager;
using kelvane::testing::ReadFileBytes;
using kelvane::testing::TempDir;
using ::testing::HasSubstr;

namespace {

const std::string kManifest =
    R"({"version":"1.0.0","id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e",)"
    R"("package":{"client":{"deploy":"client"},"server":{"launch":"main.js","deploy":["server"]}}})";
const std::string kEarlier = "an earlier package";
const std::string kSecret = "outside secret";

// An app, a folder outside it and a temporary folder of the test's own, which runs make their
// working directories in.
class AppPackagerSwap : public ::testing::Test {
  protected:
    void SetUp() override {
        app.Write("vorn-manifest.json", kManifest);
        app.Write("client/a.js", "a");
        app.Write("client/target.js", "the app's own bytes");
        app.Write("server/main.js", "main");
        app.Write("app.pkg", kEarlier);
        outside.Write("secret.txt", kSecret);
        fs::create_directories(tmp.Path() / "t");
        if (const char* was = std::getenv("TMPDIR")) previousTmp = was;
        setenv("TMPDIR", (tmp.Path() / "t").c_str(), 1);
    }
    void TearDown() override {
        if (previousTmp) setenv("TMPDIR", previousTmp->c_str(), 1);
        else unsetenv("TMPDIR");
    }

    std::string Target() const { return (app.Path() / "client/target.js").string(); }
    bool TmpIsEmpty() const { return fs::is_empty(tmp.Path() / "t"); }

    TempDir app, outside, tmp;
    std::optional<std::string> previousTmp;
    kelvane::testing::RecordingConsole console;
};

}  // namespace

// What the walk listed is what is packed: a file that becomes something else between being
// listed and being opened ends the run naming it, with nothing left and the earlier package kept.
TEST_F(AppPackagerSwap, AFileChangedBetweenListingAndOpeningEndsTheRun) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    };
    const std::vector<Case> cases = {
        {"a link to a file outside the app",
         [&](const fs::path& file) {
             fs::remove(file);
             fs::create_symlink(outside.Path() / "secret.txt", file);
         }},
        {"a FIFO",
         [](const fs::path& file) {
             fs::remove(file);
             ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
         }},
        {"another file of the same size",
         [&](const fs::path& file) {
             fs::path other = file.string() + ".new";
             std::ofstream(other) << "another file's bytes";
             fs::rename(other, file);
         }},
        {"the same file, grown", [](const fs::path& file) { std::ofstream(file, std::ios::app) << "more"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.Write("client/target.js", "the app's own bytes");
        AppPackager packager;
        int seen = 0;
        packager.BeforeOpen = [&](const std::string& path) {
            if (path != Target()) return;
            ++seen;
            c.change(path);
        };
        try {
            packager.CreatePackageAsync(console, app.Path().string(), true, "app.pkg");
            ADD_FAILURE() << "the run succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "File '" + Target() + "' changed after it was listed");
        }
        EXPECT_EQ(seen, 1);
        EXPECT_TRUE(TmpIsEmpty());
        EXPECT_EQ(ReadFileBytes(app.Path() / "app.pkg"), kEarlier);
        fs::remove(Target());
    }
}

// The manifest packed is the one read and validated, whatever lies under its name later.
TEST_F(AppPackagerSwap, TheManifestPackedIsTheOneValidated) {
    const fs::path manifest = app.Path() / "vorn-manifest.json";
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"invalid JSON", [&] { app.Write("vorn-manifest.json", "{"); }},
        {"a link to a file outside the app",
         [&] {
             fs::remove(manifest);
             fs::create_symlink(outside.Path() / "secret.txt", manifest);
         }},
    };
    for (const auto& [what, replace] : cases) {
        SCOPED_TRACE(what);
        fs::remove(manifest);
        app.Write("vorn-manifest.json", kManifest);
        AppPackager packager;
        packager.BeforeOpen = [&, replace = replace](const std::string&) {
            if (ReadFileBytes(manifest) == kManifest) replace();
        };
        ASSERT_TRUE(packager.CreatePackageAsync(console, app.Path().string(), true, "app.pkg"));
        auto entries = kelvane::testing::InspectArchive(ReadFileBytes(app.Path() / "app.pkg"));
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[2].name, "vorn-manifest.json");
        EXPECT_EQ(entries[2].data, kManifest);
        EXPECT_TRUE(TmpIsEmpty());
    }
}

// Work that is still blocked when the grace after SIGTERM ends keeps nothing from being cleaned
// up: the process ends with 143, and the working directory goes with it.
TEST_F(AppPackagerSwap, WorkStillBlockedWhenTheGraceEndsLeavesNothingBehind) {
    // Forked as it is, so that the child runs in this test's folders.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            AppPackager packager;
            packager.BeforeOpen = [](const std::string&) {
                kill(getpid(), SIGTERM);
                // Blocked for good: the watched signals are blocked on the run's threads.
                for (;;) pause();
            };
            int code = kelvane::os::InterruptWatcher::Run(
                [&](std::stop_token stop) {
                    return packager.CreatePackageAsync(console, app.Path().string(), true, "app.pkg", stop) ? 0 : 1;
                },
                std::chrono::milliseconds(200));
            kelvane::os::EndProcess(code);
        },
        ::testing::ExitedWithCode(143), "");
    EXPECT_TRUE(TmpIsEmpty());
    EXPECT_EQ(ReadFileBytes(app.Path() / "app.pkg"), kEarlier);
    std::set<std::string> inApp;
    for (const auto& item : fs::directory_iterator(app.Path())) inApp.insert(item.path().filename().string());
    EXPECT_EQ(inApp, (std::set<std::string>{"app.pkg", "client", "server", "vorn-manifest.json"}));
}
