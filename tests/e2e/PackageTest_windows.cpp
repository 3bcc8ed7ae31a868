#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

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

namespace {

const std::string kManifest =
    R"({"version":"1.0.0","id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e","package":{"client":{"deploy":"client"},)"
    R"("server":{"launch":"main.js","deploy":["server"]}}})";

// Files and folders made and read through the system's own calls in the "\\?\" form, which
// no length limits, so that the test does not rest on what it tests.
std::wstring Long(const fs::path& path) {
    std::wstring text = fs::path(path).make_preferred().wstring();
    return text.rfind(L"\\\\?\\", 0) == 0 ? text : L"\\\\?\\" + text;
}

void MakeFolder(const fs::path& path) {
    ASSERT_TRUE(CreateDirectoryW(Long(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        << path.string();
}

void WriteLong(const fs::path& path, const std::string& content) {
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path.string();
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadLong(const fs::path& path) {
    HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string content;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    CloseHandle(file);
    return content;
}

void RemoveLong(const fs::path& path) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((Long(path) + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            fs::path child = path / name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveLong(child);
            else DeleteFileW(Long(child).c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(Long(path).c_str());
}

// An app with one client and one server file, made through the long form.
void MakeApp(const fs::path& app) {
    MakeFolder(app);
    MakeFolder(app / "client");
    MakeFolder(app / "server");
    WriteLong(app / "vorn-manifest.json", kManifest);
    WriteLong(app / "client" / "index.html", "<p>hi</p>");
    WriteLong(app / "server" / "main.js", "run()");
}

// The names of the package's entries, the inner archives' after the outer ones.
std::vector<std::string> PackedNames(const std::string& package) {
    std::vector<std::string> names;
    auto outer = InspectArchive(package);
    for (const auto& entry : outer) names.push_back(entry.name);
    for (const auto& entry : outer)
        if (entry.name.size() > 7 && entry.name.compare(entry.name.size() - 7, 7, ".tar.gz") == 0)
            for (const auto& inner : InspectArchive(entry.data)) names.push_back(entry.name + ":" + inner.name);
    return names;
}

const std::vector<std::string> kPacked = {"client.tar.gz", "server.tar.gz", "vorn-manifest.json",
                                          "client.tar.gz:app/client/dist/index.html",
                                          "server.tar.gz:app/server/main.js"};

kelvane::testing::ProcessResult PackageIn(const TempDir& temp, const std::string& dir, const fs::path& cwd) {
    kelvane::testing::ProcessOptions options;
    auto tmp = (temp.Path() / "tmp").string();
    fs::create_directories(tmp);
    options.env = {{"TMP", tmp}, {"TEMP", tmp}};
    options.workingDirectory = cwd.string();
    return RunProcess({KelvanePath(), "package", "--dir", dir}, options);
}

}  // namespace

// A folder whose full path is 300 characters packs all its files, whatever the current directory
// holds: the listing does not fall back on the current directory.
TEST(PackageOnWindows, AnAppInAFolderOf300CharactersPacksAllItsFiles) {
    TempDir temp;
    fs::path app = temp.Path();
    while (app.wstring().size() < 300) app /= std::wstring(40, L'd');
    MakeFolder(temp.Path() / std::wstring(40, L'd'));
    for (fs::path at = temp.Path() / std::wstring(40, L'd'); at != app;) {
        at /= std::wstring(40, L'd');
        MakeFolder(at);
    }
    app /= L"app";
    ASSERT_GE(app.wstring().size(), 300u);
    MakeApp(app);
    const fs::path cwd = temp.Path() / "cwd";
    fs::create_directories(cwd);
    std::ofstream(cwd / "a.js") << "not the app's";
    std::ofstream(cwd / "other.txt") << "not the app's";

    auto packed = PackageIn(temp, app.string(), cwd);
    EXPECT_EQ(packed.exitCode, 0) << packed.out << packed.err;
    EXPECT_EQ(PackedNames(ReadLong(app / "vornapp-1-0-0.pkg")), kPacked);
    EXPECT_TRUE(fs::is_empty(temp.Path() / "tmp"));
    RemoveLong(temp.Path() / std::wstring(40, L'd'));
}

// An app named in the "\\?\" and "\\.\" forms packs as when named plainly.
TEST(PackageOnWindows, AppFoldersNamedInTheDeviceFormsPack) {
    TempDir temp;
    const fs::path app = temp.Path() / "app";
    MakeApp(app);
    for (const std::string& prefix : {std::string("\\\\?\\"), std::string("\\\\.\\")}) {
        SCOPED_TRACE(prefix);
        fs::remove(app / "vornapp-1-0-0.pkg");
        auto packed = PackageIn(temp, prefix + app.string(), temp.Path());
        EXPECT_EQ(packed.exitCode, 0) << packed.out << packed.err;
        EXPECT_EQ(PackedNames(ReadLong(app / "vornapp-1-0-0.pkg")), kPacked);
        EXPECT_TRUE(fs::is_empty(temp.Path() / "tmp"));
    }
}

// An app on a network share (wine serves \\server\share through a link in its prefix) packs the
// share's files, not those of a folder of the same name on the current drive.
TEST(PackageOnWindows, AnAppOnANetworkSharePacksTheSharesFiles) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (!fs::exists("Z:/proc/self") || prefix == nullptr) GTEST_SKIP() << "serves a share through wine";
    const std::string unixShare = "/tmp/kelvane-share-" + std::to_string(std::random_device()() % 1000000000u);
    const std::string server = "kelvanesrv" + std::to_string(std::random_device()() % 100000u);
    const std::string link = std::string(prefix) + "/dosdevices/unc/" + server + "/share";
    TempDir temp;
    const fs::path decoy = temp.Path().root_path() / server / "share" / "app";
    struct Cleanup {
        std::string unixShare, link;
        fs::path decoyRoot;
        ~Cleanup() {
            RunProcess({"/bin/rm", "-rf", unixShare, link});
            std::error_code ec;
            fs::remove_all(decoyRoot, ec);
        }
    } cleanup{unixShare, link, temp.Path().root_path() / server};
    const fs::path shared = "Z:" + unixShare;
    fs::create_directories(shared);
    MakeApp(shared / "app");
    WriteLong(shared / "app" / "client" / "share-only.js", "share");
    // The same folder on the current drive, as the share's path read as a drive path would name it.
    fs::create_directories(decoy);
    MakeApp(decoy);
    std::ofstream(decoy / "client" / "decoy-only.js") << "decoy";
    auto made = RunProcess({"/bin/mkdir", "-p", std::string(prefix) + "/dosdevices/unc/" + server});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto linked = RunProcess({"/bin/ln", "-sfn", unixShare, link});
    ASSERT_EQ(linked.exitCode, 0) << linked.err;
    const std::string unc = "\\\\" + server + "\\share\\app";
    ASSERT_TRUE(fs::exists(shared / "app" / "vorn-manifest.json"));

    auto packed = PackageIn(temp, unc, temp.Path());
    ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
    auto names = PackedNames(ReadLong(shared / "app" / "vornapp-1-0-0.pkg"));
    std::vector<std::string> expected = kPacked;
    expected.insert(expected.begin() + 3, "client.tar.gz:app/client/dist/share-only.js");
    std::sort(names.begin() + 3, names.end());
    std::sort(expected.begin() + 3, expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(fs::exists(decoy / "vornapp-1-0-0.pkg"));
    EXPECT_TRUE(fs::is_empty(temp.Path() / "tmp"));
}

// kelvane.exe carries an application manifest that declares it long-path aware.
TEST(PackageOnWindows, TheProgramDeclaresItselfLongPathAware) {
    HMODULE program = LoadLibraryExW(fs::path(KelvanePath()).wstring().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    HGLOBAL loaded = LoadResource(program, found);
    std::string manifest(static_cast<const char*>(LockResource(loaded)), SizeofResource(program, found));
    FreeLibrary(program);
    EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos) << manifest;
}
