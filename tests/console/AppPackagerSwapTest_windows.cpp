#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "../manifest/RecordingConsole.h"
#include "console/AppPackager.h"
#include "support/TarInspect.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using kelvane::console::AppPackager;
using kelvane::testing::ReadFileBytes;
using kelvane::testing::TempDir;

// The file the walk listed is the file it packs, checked on the handle by its file id and size:
// one replaced or grown between listing and opening ends the run naming it, with nothing left.
TEST(AppPackagerSwapOnWindows, AFileChangedBetweenListingAndOpeningEndsTheRun) {
    TempDir app, tmp;
    app.Write("vorn-manifest.json",
              R"({"version":"1.0.0","id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e",)"
              R"("package":{"client":{"deploy":"client"},"server":{"launch":"main.js","deploy":["server"]}}})");
    app.Write("server/main.js", "main");
    app.Write("app.pkg", "an earlier package");
    const fs::path target = app.Path() / "client" / "target.js";
    std::string previous = std::getenv("TMP") ? std::getenv("TMP") : "";
    _putenv_s("TMP", tmp.Path().string().c_str());
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"another file of the same size",
         [&] {
             std::ofstream(target.string() + ".new", std::ios::binary) << "another file's bytes";
             fs::rename(target.string() + ".new", target);
         }},
        {"the same file, grown", [&] { std::ofstream(target, std::ios::binary | std::ios::app) << "more"; }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        app.Write("client/target.js", "the app's own bytes");
        kelvane::testing::RecordingConsole console;
        AppPackager packager;
        packager.BeforeOpen = [&, change = change](const std::string& path) {
            if (fs::path(path).filename() == "target.js") change();
        };
        try {
            packager.CreatePackageAsync(console, app.Path().string(), true, "app.pkg");
            ADD_FAILURE() << "the run succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("target.js' changed after it was listed"), std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(fs::is_empty(tmp.Path()));
        EXPECT_EQ(ReadFileBytes(app.Path() / "app.pkg"), "an earlier package");
    }
    _putenv_s("TMP", previous.c_str());
}
