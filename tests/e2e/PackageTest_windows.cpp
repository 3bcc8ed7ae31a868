#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/ProcessRunner.h"
#include "support/TarInspect.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using kelvane::testing::EntryNames;
using kelvane::testing::InspectArchive;
using kelvane::testing::KelvanePath;
using kelvane::testing::ReadFileBytes;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;

namespace {

// The C runtime's own view of a file's last write, in whole seconds.
long long CrtModified(const fs::path& path) {
    struct _stat64 info {};
    if (_wstat64(path.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_mtime);
}

// Runs kelvane with a temporary folder of the test's own: runs for one version share the working
// directory below it.
kelvane::testing::ProcessResult Kelvane(const TempDir& temp, const std::vector<std::string>& args) {
    kelvane::testing::ProcessOptions options;
    auto tmp = (temp.Path() / "tmp").string();
    fs::create_directories(tmp);
    options.env = {{"TMP", tmp}, {"TEMP", tmp}};
    std::vector<std::string> argv = {KelvanePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, options);
}

const kelvane::testing::InspectedEntry* Find(const std::vector<kelvane::testing::InspectedEntry>& entries,
                                             const std::string& name) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}

}  // namespace

// The sample app packs, and the entries carry what Windows has to say of a file: permissions 0755,
// owner and group 0 without names, and the last-write time.
TEST(PackageOnWindows, PackagesTheSampleAppWithWindowsEntryMetadata) {
    TempDir temp;
    auto app = temp.Path() / "hello-app";
    fs::copy(fs::path(KELVANE_SOURCE_DIR) / "examples" / "hello-app", app, fs::copy_options::recursive);

    auto verified = Kelvane(temp, {"manifest", "verify", "--dir", app.string()});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("Manifest file is valid\n"), std::string::npos) << verified.out;

    auto packed = Kelvane(temp, {"package", "--dir", app.string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
    std::vector<fs::path> packages;
    for (const auto& item : fs::directory_iterator(app))
        if (item.path().extension() == ".pkg") packages.push_back(item.path());
    ASSERT_EQ(packages.size(), 1u);

    auto outer = InspectArchive(ReadFileBytes(packages[0]));
    auto names = EntryNames(outer);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "vorn-manifest.json");
    const auto* server = Find(outer, "server.tar.gz");
    ASSERT_NE(server, nullptr);
    auto inner = InspectArchive(server->data);
    ASSERT_FALSE(inner.empty());
    for (const auto& entry : inner) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.name.find('\\'), std::string::npos);  // entry names keep "/"
        EXPECT_EQ(entry.mode, 0755);
        EXPECT_EQ(entry.uid, 0);
        EXPECT_EQ(entry.gid, 0);
        EXPECT_EQ(entry.userName, "");
        EXPECT_EQ(entry.groupName, "");
        ASSERT_EQ(entry.name.rfind("app/", 0), 0u);
        EXPECT_EQ(entry.mtime, CrtModified(app / fs::path(entry.name.substr(4)).make_preferred()));
    }
}

// Windows names a folder in any letter case: an app directory typed in capitals packs the same entries.
TEST(PackageOnWindows, AppDirectoryInOtherLetterCaseGivesTheSameEntries) {
    TempDir temp;
    auto app = temp.Path() / "hello-app";
    fs::copy(fs::path(KELVANE_SOURCE_DIR) / "examples" / "hello-app", app, fs::copy_options::recursive);
    auto shouted = app.string();
    std::transform(shouted.begin(), shouted.end(), shouted.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto innerNames = [&](const std::string& dir, const std::string& out) {
        auto packed = Kelvane(temp, {"package", "--dir", dir, "--out", out});
        EXPECT_EQ(packed.exitCode, 0) << packed.out << packed.err;
        std::vector<std::vector<std::string>> names;
        for (const auto& entry : InspectArchive(ReadFileBytes(app / out)))
            if (entry.name.size() > 7 && entry.name.compare(entry.name.size() - 7, 7, ".tar.gz") == 0)
                names.push_back(EntryNames(InspectArchive(entry.data)));
        return names;
    };
    auto asTyped = innerNames(app.string(), "typed.pkg");
    ASSERT_EQ(asTyped.size(), 2u);  // client and server
    EXPECT_FALSE(asTyped[1].empty());
    EXPECT_EQ(innerNames(shouted, "shouted.pkg"), asTyped);
}

// Paths the packager joins use the backslash, and so does the line that names a missing manifest.
TEST(PackageOnWindows, MissingManifestIsNamedWithABackslash) {
    TempDir temp;
    auto dir = (temp.Path() / "empty").string();
    fs::create_directories(dir);
    auto result = Kelvane(temp, {"package", "--dir", dir});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("No manifest file '" + dir + "\\vorn-manifest.json' found\n"), std::string::npos)
        << result.out;
}

// The package is renamed into place over the earlier one only when complete, so a failed run keeps
// that one; no run leaves a working directory or a temporary package behind.
TEST(PackageOnWindows, TheEarlierPackageIsReplacedOnlyByACompleteOne) {
    TempDir temp;
    auto app = temp.Path() / "hello-app";
    fs::copy(fs::path(KELVANE_SOURCE_DIR) / "examples" / "hello-app", app, fs::copy_options::recursive);
    auto package = app / "vornapp-1-0-0.pkg";
    temp.Write("hello-app/vornapp-1-0-0.pkg", "an earlier package");
    auto tmpIsEmpty = [&] { return fs::is_empty(temp.Path() / "tmp"); };
    auto pkgFiles = [&] {
        int n = 0;
        for (const auto& item : fs::directory_iterator(app))
            n += item.path().filename().string().find(".pkg") != std::string::npos;
        return n;
    };

    auto packed = Kelvane(temp, {"package", "--dir", app.string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
    EXPECT_EQ(EntryNames(InspectArchive(ReadFileBytes(package))).back(), "vorn-manifest.json");
    EXPECT_TRUE(tmpIsEmpty());
    EXPECT_EQ(pkgFiles(), 1);

    // Another app whose server deploy directory is missing, written to the same package file.
    auto broken = temp.Path() / "broken";
    temp.Write("broken/vorn-manifest.json",
               R"({"version":"1.0.0","id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e","package":{"client":null,)"
               R"("server":{"launch":"main.js","deploy":["nowhere"]}}})");
    const std::string earlier = ReadFileBytes(package);
    auto failed = Kelvane(temp, {"package", "--dir", broken.string(), "--out", package.string()});
    EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
    EXPECT_EQ(ReadFileBytes(package), earlier);
    EXPECT_TRUE(tmpIsEmpty());
    EXPECT_EQ(pkgFiles(), 1);
}

// The root of a drive names the root, not the drive's current directory: an app lying at the root
// of a drive packs from any directory of that drive. Wine maps a drive letter onto a Linux folder
// through a link in its prefix.
TEST(PackageOnWindows, AnAppAtTheRootOfADrivePacks) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (!fs::exists("Z:/proc/self") || prefix == nullptr) GTEST_SKIP() << "maps a drive letter through wine";
    const std::string unixApp =
        "/tmp/kelvane-drive-root-" + std::to_string(std::random_device()() % 1000000000u);
    const fs::path app = "Z:" + unixApp;
    const std::string link = std::string(prefix) + "/dosdevices/q:";
    struct Cleanup {
        fs::path app;
        std::string link;
        ~Cleanup() {
            RunProcess({"/bin/rm", "-f", link});
            std::error_code ec;
            fs::remove_all(app, ec);
        }
    } cleanup{app, link};
    fs::create_directories(app / "client");
    fs::create_directories(app / "server");
    auto write = [&](const fs::path& relative, const std::string& content) {
        std::ofstream(app / relative, std::ios::binary) << content;
    };
    write(
        "vorn-manifest.json",
        R"({"version":"1.0.0","id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e","package":{"client":{"deploy":"client"},)"
        R"("server":{"launch":"main.js","deploy":["server"]}}})");
    write("client/index.html", "<p>hi</p>");
    write("server/main.js", "run()");
    auto linked = RunProcess({"/bin/ln", "-sfn", unixApp, link});
    ASSERT_EQ(linked.exitCode, 0) << linked.err;
    ASSERT_TRUE(fs::exists("Q:\\vorn-manifest.json"));

    TempDir temp;
    kelvane::testing::ProcessOptions options;
    auto tmp = (temp.Path() / "tmp").string();
    fs::create_directories(tmp);
    options.env = {{"TMP", tmp}, {"TEMP", tmp}};
    // Started in a folder of the drive, whose current directory "Q:" then names.
    options.workingDirectory = "Q:\\client";
    auto packed = RunProcess({KelvanePath(), "package", "--dir", "Q:\\"}, options);
    ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
    auto outer = InspectArchive(ReadFileBytes(app / "vornapp-1-0-0.pkg"));
    EXPECT_EQ(EntryNames(outer),
              (std::vector<std::string>{"client.tar.gz", "server.tar.gz", "vorn-manifest.json"}));
    const auto* client = Find(outer, "client.tar.gz");
    const auto* server = Find(outer, "server.tar.gz");
    ASSERT_NE(client, nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(EntryNames(InspectArchive(client->data)),
              std::vector<std::string>{"app/client/dist/index.html"});
    EXPECT_EQ(EntryNames(InspectArchive(server->data)), std::vector<std::string>{"app/server/main.js"});
    EXPECT_TRUE(fs::is_empty(tmp));
}
