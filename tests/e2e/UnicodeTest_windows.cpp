#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/Output.h"
#include "support/ProcessRunner.h"
#include "support/TarInspect.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using kelvane::testing::HasLine;
using kelvane::testing::InspectArchive;
using kelvane::testing::KelvanePath;
using kelvane::testing::ProcessOptions;
using kelvane::testing::ReadFileBytes;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The standard library's own UTF-8 view of a path, independent of the program's conversions.
std::string Utf8(const fs::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path FromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The sample app in a folder of the given name, with a file named outside ASCII in its client and
// server parts.
fs::path SampleApp(const TempDir& temp, const std::string& folder) {
    auto app = temp.Path() / FromUtf8(folder);
    fs::copy(fs::path(KELVANE_SOURCE_DIR) / "examples" / "hello-app", app, fs::copy_options::recursive);
    WriteFile(app / "client" / "dist" / FromUtf8("naïve.js"), "export {};\n");
    WriteFile(app / "server" / "lib" / FromUtf8("naïve.js"), "export {};\n");
    return app;
}

}  // namespace

// Arguments come from the UTF-16 command line and reach standard output as the same UTF-8 bytes.
TEST(UnicodeOnWindows, ArgumentsOutsideTheCodePageAreEchoedUnchanged) {
    const std::string dir = "C:\\Users\\José\\日本語 app";
    auto result = RunProcess({KelvanePath(), "manifest", "verify", "--dir", dir});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_TRUE(HasLine(result.out, "args: manifest verify --dir " + dir)) << result.out;
    EXPECT_TRUE(HasLine(result.out, "No manifest file '" + dir + "\\vorn-manifest.json' found"))
        << result.out;

    auto unknown = RunProcess({KelvanePath(), "naïve"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(HasLine(unknown.out, "args: naïve")) << unknown.out;
    EXPECT_THAT(unknown.err, HasSubstr("'naïve'"));
}

// Verify finds an app whose folder and files are named outside ASCII or hold a blank.
TEST(UnicodeOnWindows, VerifiesAppsInFoldersNamedOutsideAsciiOrWithABlank) {
    TempDir temp;
    for (const std::string folder : {"café", "my app", "日本語"}) {
        SCOPED_TRACE(folder);
        auto app = SampleApp(temp, folder);
        auto result = RunProcess({KelvanePath(), "manifest", "verify", "--dir", Utf8(app)});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_TRUE(HasLine(result.out, "Manifest file is valid")) << result.out;
    }
}

// The per-user settings file is found in a profile folder named outside ASCII: a valid one is
// applied, a broken one is reported with its full path.
TEST(UnicodeOnWindows, PerUserSettingsAreFoundInAProfileFolderNamedOutsideAscii) {
    TempDir temp;
    auto profile = temp.Path() / FromUtf8("José");
    auto settings = profile / ".vornApp" / "settings" / "appsettings.json";
    ProcessOptions options;
    options.env = {{"USERPROFILE", Utf8(profile)}};
    options.workingDirectory = Utf8(temp.Path());
    const std::vector<std::string> argv = {KelvanePath(), "manifest", "verify", "--dir", Utf8(temp.Path())};

    auto plain = RunProcess(argv, options);
    EXPECT_THAT(plain.out, HasSubstr("Initializing VornAppService"));

    WriteFile(settings, R"({ "Logging": { "LogLevel": { "Default": "Warning" } } })");
    auto quiet = RunProcess(argv, options);
    EXPECT_EQ(quiet.exitCode, 1) << quiet.out << quiet.err;
    EXPECT_THAT(quiet.out, Not(HasSubstr("Initializing VornAppService")));

    WriteFile(settings, "{ not json");
    auto broken = RunProcess(argv, options);
    EXPECT_NE(broken.exitCode, 0);
    EXPECT_THAT(broken.err, HasSubstr(Utf8(settings))) << broken.err;
}

// The package of an app in such a folder names its entries with the UTF-8 bytes the Linux build
// writes; scripts/test-windows also compares them with the Linux build's own package.
TEST(UnicodeOnWindows, PackagesAppsInFoldersNamedOutsideAsciiOrWithABlank) {
    TempDir temp;
    kelvane::testing::ProcessOptions options;
    auto tmp = temp.Path() / "tmp";
    fs::create_directories(tmp);
    options.env = {{"TMP", Utf8(tmp)}, {"TEMP", Utf8(tmp)}};
    for (const std::string folder : {"café", "my app"}) {
        SCOPED_TRACE(folder);
        auto app = SampleApp(temp, folder);
        auto result = RunProcess({KelvanePath(), "package", "--dir", Utf8(app), "--out", "out.pkg"}, options);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        auto outer = InspectArchive(ReadFileBytes(app / "out.pkg"));
        std::vector<std::string> names;
        for (const auto& entry : outer) {
            if (entry.name != "client.tar.gz" && entry.name != "server.tar.gz") continue;
            // The bytes of each entry's "path" record, as the archive holds them.
            for (const auto& inner : InspectArchive(entry.data)) names.push_back(inner.PaxValue("path"));
        }
        EXPECT_THAT(names, ::testing::Contains("app/client/dist/na\xC3\xAFve.js"));
        EXPECT_THAT(names, ::testing::Contains("app/server/lib/na\xC3\xAFve.js"));
        EXPECT_THAT(names, ::testing::Contains("app/server/lib/main.js"));
        EXPECT_TRUE(fs::is_empty(tmp)) << "the working directory is left behind";
    }
}
