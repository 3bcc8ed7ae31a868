#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/ProcessRunner.h"
#include "support/TarInspect.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using kelvane::testing::EntryNames;
using kelvane::testing::InspectArchive;
using kelvane::testing::InspectedEntry;
using kelvane::testing::KelvanePath;
using kelvane::testing::ProcessOptions;
using kelvane::testing::ProcessResult;
using kelvane::testing::ReadFileBytes;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kId = "0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e";

std::string Manifest(const std::string& version, const std::string& package) {
    return R"({"version":")" + version + R"(","id":")" + kId + R"(","package":{)" + package + "}}";
}

std::string Server(const std::string& deploy, const std::string& nodeModules = "[]") {
    return R"("server":{"launch":"main.js","deploy":)" + deploy + R"(,"nodeModules":)" + nodeModules + "}";
}

struct Package {
    std::vector<InspectedEntry> outer;
    std::map<std::string, std::vector<InspectedEntry>> inner;

    std::vector<std::string> Names(const std::string& archive) const {
        auto it = inner.find(archive);
        return it == inner.end() ? std::vector<std::string>{} : EntryNames(it->second);
    }
};

Package ReadPackage(const fs::path& path) {
    Package package;
    package.outer = InspectArchive(ReadFileBytes(path));
    for (const auto& entry : package.outer) {
        if (entry.name.size() > 7 && entry.name.compare(entry.name.size() - 7, 7, ".tar.gz") == 0)
            package.inner[entry.name] = InspectArchive(entry.data);
    }
    return package;
}

// The files below a directory in the order the file system lists them: a directory's own files
// first, then its subdirectories, depth first, never through a link.
void ListInOrder(const fs::path& dir, const std::string& prefix, std::vector<std::string>& out) {
    std::vector<fs::path> subdirectories;
    for (const auto& item : fs::directory_iterator(dir)) {
        std::string name = prefix + "/" + item.path().filename().string();
        if (item.symlink_status().type() == fs::file_type::directory) {
            subdirectories.push_back(item.path());
        } else {
            out.push_back(name);
        }
    }
    for (const auto& sub : subdirectories) ListInOrder(sub, prefix + "/" + sub.filename().string(), out);
}

// The listed order, kept to the given names.
std::vector<std::string> InListedOrder(const std::vector<std::pair<fs::path, std::string>>& roots,
                                       const std::set<std::string>& keep) {
    std::vector<std::string> all, kept;
    for (const auto& [dir, prefix] : roots) ListInOrder(dir, prefix, all);
    for (const auto& name : all)
        if (keep.count(name)) kept.push_back(name);
    return kept;
}

// GNU tar reads the package and each inner archive without a complaint.
void ExpectGnuTarReads(const fs::path& package, const fs::path& scratch) {
    auto listed = RunProcess({"/usr/bin/tar", "-tvzf", package.string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    fs::create_directories(scratch);
    auto extracted = RunProcess({"/usr/bin/tar", "-xzf", package.string(), "-C", scratch.string()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    for (const char* inner : {"client.tar.gz", "server.tar.gz"}) {
        if (!fs::exists(scratch / inner)) continue;
        auto innerListed = RunProcess({"/usr/bin/tar", "-tvzf", (scratch / inner).string()});
        EXPECT_EQ(innerListed.exitCode, 0) << innerListed.err;
        EXPECT_EQ(innerListed.err, "");
    }
}

class PackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(App());
        fs::create_directories(Tmp());
    }

    fs::path App() const { return temp.Path() / "app"; }
    // Each test has its own temporary folder, so that runs of one version never share a working directory.
    fs::path Tmp() const { return temp.Path() / "tmp"; }
    fs::path WorkingDirectory(const std::string& dashed = "1-0-0") const {
        return Tmp() / ("vornapp-" + dashed);
    }

    fs::path Write(const std::string& relative, const std::string& content = "x") const {
        return temp.Write(fs::path("app") / relative, content);
    }
    void WriteManifest(const std::string& text) const { Write("vorn-manifest.json", text); }

    ProcessResult Run(std::vector<std::string> args, const fs::path& cwd = {}) const {
        args.insert(args.begin(), {KelvanePath(), "package"});
        ProcessOptions options;
        options.env["TMPDIR"] = Tmp().string();
        options.workingDirectory = cwd.string();
        return RunProcess(args, options);
    }
    ProcessResult RunInApp(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"--dir", App().string()});
        return Run(args);
    }

    TempDir temp;
};

TEST_F(PackageTest, PackagesTheSampleApp) {
    fs::copy(fs::path(KELVANE_SOURCE_DIR) / "examples/hello-app", App(), fs::copy_options::recursive);
    auto result = RunInApp();
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out,
                HasSubstr("Validating app id: " + kId + "\nApp id: " + kId +
                          " is valid.\nValidating app version: 1.0.0\nApp version: 1.0.0 is valid.\n"
                          "App server entry point is: server/lib/main.js\nManifest file is valid\n"));
    EXPECT_FALSE(fs::exists(WorkingDirectory()));

    auto pkg = App() / "vornapp-1-0-0.pkg";
    auto package = ReadPackage(pkg);
    EXPECT_THAT(EntryNames(package.outer),
                ElementsAre("client.tar.gz", "server.tar.gz", "vorn-manifest.json"));
    EXPECT_EQ(package.outer[2].data, ReadFileBytes(App() / "vorn-manifest.json"));
    EXPECT_EQ(package.Names("client.tar.gz"),
              InListedOrder({{App() / "client/dist", "app/client/dist"}},
                            {"app/client/dist/index.html", "app/client/dist/assets/app.css",
                             "app/client/dist/assets/app.js"}));
    EXPECT_EQ(package.Names("client.tar.gz").size(), 3u);
    EXPECT_EQ(package.Names("server.tar.gz"),
              InListedOrder(
                  {{App() / "server/lib", "app/server/lib"}, {App() / "node_modules", "app/node_modules"}},
                  {"app/server/lib/helper.js", "app/server/lib/main.js", "app/node_modules/left-pad/index.js",
                   "app/node_modules/left-pad/package.json"}));
    EXPECT_EQ(package.Names("server.tar.gz").size(), 4u);
    ExpectGnuTarReads(pkg, temp.Path() / "gnu");
}

TEST_F(PackageTest, EntriesCarryWhatTheFileSystemSays) {
    WriteManifest(Manifest("1.0.0", Server(R"(["srv"])")));
    struct FileCase {
        std::string path;
        mode_t mode;
        time_t mtime;
    };
    const std::vector<FileCase> files = {{"srv/main.js", 0644, 1'600'000'000},
                                         {"srv/run.sh", 0755, 1'600'000'001},
                                         {"srv/secret", 0600, 1'600'000'002},
                                         {"srv/.hidden", 04750, 1'600'000'003},
                                         {"srv/deep/er/leaf.txt", 0640, 1'600'000'004}};
    for (const auto& f : files) {
        auto p = Write(f.path, "content of " + f.path);
        chmod(p.c_str(), f.mode);
        timeval times[2] = {{f.mtime, 999'999}, {f.mtime, 999'999}};
        ASSERT_EQ(utimes(p.c_str(), times), 0);
    }
    fs::create_directories(App() / "srv/empty/nested");
    fs::create_directories(App() / "outside-of-deploy");
    Write("outside-of-deploy/not-followed.js");
    fs::create_symlink("main.js", App() / "srv/link-to-file");
    fs::create_symlink("../outside-of-deploy", App() / "srv/link-to-dir");
    ASSERT_EQ(mkfifo((App() / "srv/pipe").c_str(), 0600), 0);

    auto result = RunInApp();
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    auto pkg = App() / "vornapp-1-0-0.pkg";
    auto package = ReadPackage(pkg);
    const auto& server = package.inner["server.tar.gz"];
    std::set<std::string> expected = {
        "app/srv/main.js",          "app/srv/run.sh",       "app/srv/secret",      "app/srv/.hidden",
        "app/srv/deep/er/leaf.txt", "app/srv/link-to-file", "app/srv/link-to-dir", "app/srv/pipe"};
    EXPECT_EQ(EntryNames(server), InListedOrder({{App() / "srv", "app/srv"}}, expected));
    ASSERT_EQ(server.size(), expected.size());

    std::vector<InspectedEntry> all = package.outer;
    all.insert(all.end(), server.begin(), server.end());
    for (const auto& entry : all) {
        SCOPED_TRACE(entry.name);
        fs::path disk = entry.name.rfind("app/", 0) == 0 ? App() / entry.name.substr(4) : fs::path();
        if (!disk.empty()) {
            struct stat st {};
            ASSERT_EQ(lstat(disk.c_str(), &st), 0);
            EXPECT_EQ(entry.mode, static_cast<int>(st.st_mode & 07777));
            EXPECT_EQ(entry.uid, st.st_uid);
            EXPECT_EQ(entry.gid, st.st_gid);
            EXPECT_EQ(entry.mtime, st.st_mtim.tv_sec);
            if (S_ISREG(st.st_mode)) {
                EXPECT_EQ(entry.type, AE_IFREG);
                EXPECT_EQ(entry.data, ReadFileBytes(disk));
            } else if (S_ISLNK(st.st_mode)) {
                EXPECT_EQ(entry.type, AE_IFLNK);
                EXPECT_EQ(entry.linkTarget, fs::read_symlink(disk).string());
                EXPECT_EQ(entry.data, "");
            } else {
                EXPECT_EQ(entry.type, AE_IFIFO);
            }
        }
        EXPECT_EQ(entry.mtimeNanoseconds, 0);
        EXPECT_FALSE(entry.atimeSet);
        EXPECT_FALSE(entry.ctimeSet);
        ASSERT_GE(entry.pax.size(), 2u);
        EXPECT_EQ(entry.pax[0], std::make_pair(std::string("path"), entry.name));
        EXPECT_EQ(entry.pax[1], std::make_pair(std::string("mtime"), std::to_string(entry.mtime)));
        EXPECT_FALSE(entry.HasPax("atime") || entry.HasPax("ctime"));
        EXPECT_EQ(entry.HasPax("linkpath"), entry.type == AE_IFLNK);
    }
    ExpectGnuTarReads(pkg, temp.Path() / "gnu");
}

TEST_F(PackageTest, WithoutAClientKeyTheWholeAppIsTheClient) {
    WriteManifest(Manifest("1.0.0", Server(R"(["server"])")));
    Write("server/main.js");
    Write("server/types.d.ts");
    Write("node_modules/@types/node/index.js");
    Write("node_modules/left-pad/index.js");
    Write("older.pkg", "an earlier package of another name");
    // The working directory lies inside the walked app directory.
    fs::path tmpInApp = App() / "tmp";
    fs::create_directories(tmpInApp);
    ProcessOptions options;
    options.env["TMPDIR"] = tmpInApp.string();
    // Twice: the second run must not pack the package file of the first.
    for (int run = 0; run < 2; ++run) {
        auto result = RunProcess({KelvanePath(), "package", "--dir", App().string()}, options);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    }
    auto package = ReadPackage(App() / "vornapp-1-0-0.pkg");
    EXPECT_THAT(EntryNames(package.outer),
                ElementsAre("client.tar.gz", "server.tar.gz", "vorn-manifest.json"));
    auto client = package.Names("client.tar.gz");
    EXPECT_EQ(std::set<std::string>(client.begin(), client.end()),
              (std::set<std::string>{"app/client/dist/vorn-manifest.json", "app/client/dist/older.pkg",
                                     "app/client/dist/server/main.js",
                                     "app/client/dist/node_modules/left-pad/index.js"}));
    EXPECT_EQ(client.size(), 4u);
    EXPECT_THAT(package.Names("server.tar.gz"), ElementsAre("app/server/main.js"));
}

TEST_F(PackageTest, ClientNullLeavesTheClientArchiveOut) {
    WriteManifest(Manifest("1.0.0", R"("client":null,)" + Server(R"(["server"])")));
    Write("server/main.js");
    auto result = RunInApp();
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    auto package = ReadPackage(App() / "vornapp-1-0-0.pkg");
    EXPECT_THAT(EntryNames(package.outer), ElementsAre("server.tar.gz", "vorn-manifest.json"));
}

TEST_F(PackageTest, StripRules) {
    WriteManifest(Manifest("1.0.0", R"("client":null,)" + Server(R"(["src","lib","my_node_modules"])",
                                                                 R"(["node_modules","NODE_MODULES"])")));
    for (const char* f :
         {"src/e.js", "src/a.ts", "src/b.d.ts", "src/c.tsx", "src/D.TS", "node_modules/@types/a/index.js",
          "NODE_MODULES/@Types/b.js", "node_modules/@vornsdk/dev-tools/x.js",
          "node_modules/@vornsdk/other/y.js", "node_modules/sqlite3/s.js", "node_modules/kept/k.js",
          "lib/node_modules/@types/z.js", "lib/l.js", "my_node_modules/sqlite3/m.js"})
        Write(f);
    const std::set<std::string> always = {"app/src/e.js",
                                          "app/src/c.tsx",
                                          "app/src/D.TS",
                                          "app/node_modules/@vornsdk/other/y.js",
                                          "app/node_modules/kept/k.js",
                                          "app/lib/l.js"};
    std::set<std::string> unstripped = always;
    unstripped.insert({"app/src/a.ts", "app/src/b.d.ts"});
    const std::vector<std::pair<std::vector<std::string>, std::set<std::string>>> cases = {
        {{}, always},
        {{"--strip"}, always},
        {{"--strip", "true"}, always},
        {{"--strip", "false"}, unstripped}};
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        auto result = RunInApp(args);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        auto names = ReadPackage(App() / "vornapp-1-0-0.pkg").Names("server.tar.gz");
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
        EXPECT_EQ(names.size(), expected.size());
    }
}

TEST_F(PackageTest, DeployListShapes) {
    Write("server/lib/main.js");
    Write("server/lib/util/u.js");
    Write("mods/m/index.js");
    Write("odd/a\\b.js");
    struct Case {
        const char* what;
        std::string deploy, nodeModules;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a file", R"(["server/lib/main.js"])", "[]", {"app/server/lib/main.js"}},
        {"a file as node modules", "[]", R"(["mods/m/index.js"])", {"app/mods/m/index.js"}},
        {"listed twice",
         R"(["server/lib/util","server/lib/util"])",
         "[]",
         {"app/server/lib/util/u.js", "app/server/lib/util/u.js"}},
        {"nested in another",
         R"(["server/lib/util","server"])",
         "[]",
         {"app/server/lib/util/u.js", "app/server/lib/main.js", "app/server/lib/util/u.js"}},
        {"deploy before node modules",
         R"(["server/lib/util"])",
         R"(["mods"])",
         {"app/server/lib/util/u.js", "app/mods/m/index.js"}},
        {"empty lists", "[]", "[]", {}},
        {"a backslash in a file name", R"(["odd"])", "[]", {"app/odd/a/b.js"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteManifest(Manifest("1.0.0", R"("client":null,)" + Server(c.deploy, c.nodeModules)));
        auto result = RunInApp();
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        auto package = ReadPackage(App() / "vornapp-1-0-0.pkg");
        EXPECT_THAT(EntryNames(package.outer), ElementsAre("server.tar.gz", "vorn-manifest.json"));
        EXPECT_EQ(package.Names("server.tar.gz"), c.expected);
    }
    // An archive without entries is still one GNU tar reads.
    ExpectGnuTarReads(App() / "vornapp-1-0-0.pkg", temp.Path() / "gnu");
}

TEST_F(PackageTest, PackageFileNames) {
    Write("server/main.js");
    fs::create_directories(App() / "dist");
    TempDir elsewhere;
    struct Case {
        std::string version;
        std::vector<std::string> args;
        bool inApp;  // run with the app as current directory and no --dir
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"1.0.0", {}, false, App() / "vornapp-1-0-0.pkg"},
        {"2.0", {}, false, App() / "vornapp-2-0.pkg"},
        {"1.2.3.4", {}, false, App() / "vornapp-1-2-3-4.pkg"},
        {"1.0.0", {"--out", "dist/app.pkg"}, false, App() / "dist/app.pkg"},
        {"1.0.0", {"-o", "named.pkg"}, false, App() / "named.pkg"},
        {"1.0.0", {"--out", (elsewhere.Path() / "abs.pkg").string()}, false, elsewhere.Path() / "abs.pkg"},
        {"1.0.0", {"--out", ""}, false, App() / "vornapp-1-0-0.pkg"},
        {"3.1", {}, true, App() / "vornapp-3-1.pkg"},
        {"3.2", {"--out", "dist/here.pkg"}, true, App() / "dist/here.pkg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + " " + ::testing::PrintToString(c.args));
        WriteManifest(Manifest(c.version, R"("client":null,)" + Server(R"(["server"])")));
        fs::remove(c.expected);
        auto result = c.inApp ? Run(c.args, App()) : RunInApp(c.args);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_TRUE(fs::exists(c.expected));
        EXPECT_THAT(EntryNames(ReadPackage(c.expected).outer),
                    ElementsAre("server.tar.gz", "vorn-manifest.json"));
    }
}

TEST_F(PackageTest, FailuresPrintTheirLineAndExitWithOne) {
    const std::string good = Manifest("1.0.0", R"("client":null,)" + Server(R"(["server"])"));
    Write("server/main.js");
    struct Case {
        const char* what;
        std::string manifest;  // empty: no manifest file
        std::string line;      // expected on standard output; empty: the error escapes to standard error
        bool workingDirectoryLeft = false;
    };
    const std::vector<Case> cases = {
        {"no manifest", "", "No manifest file '" + (App() / "vorn-manifest.json").string() + "' found"},
        {"not JSON", "{", "Manifest validation error: "},
        {"null document", "null", "Manifest validation error: Unable to find or decode the manifest"},
        {"no id", R"({"version":"1.0.0","package":{"server":{"launch":"x"}}})",
         "Manifest validation error: id cannot be null or empty"},
        {"bad version", Manifest("1.0.0-beta", Server("[]")),
         "Manifest validation error: version must be in semantic format 1.2.3"},
        {"no launch", Manifest("1.0.0", R"("server":{})"),
         "Manifest validation error: package.server.launch must be defined"},
        {"a version that cannot name a file", Manifest("1.0.0\\n", Server("[]")),
         "Manifest validation error: version cannot stand in a file name"},
        {"null deploy list", Manifest("1.0.0", R"("server":{"launch":"x","deploy":null})"), ""},
        {"null node-modules entry", Manifest("1.0.0", Server(R"(["server"])", R"(["mods",null])")), ""},
        {"null client deploy", Manifest("1.0.0", R"("client":{"deploy":null},)" + Server("[]")), ""},
        {"missing deploy directory", Manifest("1.0.0", Server(R"(["nowhere"])")), "", true},
        {"output directory missing", "", "", true},  // manifest and arguments set below
        {"manifest that cannot be read", "", ""},    // set below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(WorkingDirectory());
        fs::remove(App() / "vorn-manifest.json");
        std::vector<std::string> args;
        if (std::string(c.what) == "manifest that cannot be read") {
            // It exists, but reading it fails.
            if (!fs::exists("/proc/self/mem")) continue;
            fs::create_symlink("/proc/self/mem", App() / "vorn-manifest.json");
        } else if (std::string(c.what) == "output directory missing") {
            WriteManifest(good);
            args = {"--out", "no/such/dir/app.pkg"};
        } else if (!c.manifest.empty()) {
            WriteManifest(c.manifest);
        }
        auto result = RunInApp(args);
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        if (c.line.empty()) {
            EXPECT_THAT(result.err, Not(IsEmpty()));
            EXPECT_THAT(result.out, Not(HasSubstr("Unable to create temporary directory")));
        } else {
            EXPECT_THAT(result.out, HasSubstr(c.line));
        }
        EXPECT_EQ(fs::exists(WorkingDirectory()), c.workingDirectoryLeft);
        if (c.workingDirectoryLeft) {
            EXPECT_EQ(fs::status(WorkingDirectory()).permissions(), fs::perms::owner_all);
        }
        EXPECT_FALSE(fs::exists(App() / "vornapp-1-0-0.pkg"));
    }
}

TEST_F(PackageTest, NoDirectoryMeansTheCurrentOne) {
    auto result = Run({}, App());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out, HasSubstr("No manifest file '" +
                                      (fs::canonical(App()) / "vorn-manifest.json").string() + "' found\n"));
}

TEST_F(PackageTest, AManifestHeldAsALinkIsPackedWithItsContent) {
    const std::string manifest = Manifest("1.0.0", R"("client":null,)" + Server(R"(["server"])"));
    Write("server/main.js");
    auto target = temp.Write("shared/manifest.json", manifest);
    fs::create_symlink(target, App() / "vorn-manifest.json");
    auto result = RunInApp();
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    auto package = ReadPackage(App() / "vornapp-1-0-0.pkg");
    ASSERT_THAT(EntryNames(package.outer), ElementsAre("server.tar.gz", "vorn-manifest.json"));
    EXPECT_EQ(package.outer[1].type, AE_IFREG);
    EXPECT_EQ(package.outer[1].data, manifest);
}

TEST_F(PackageTest, AnEmptyTemporaryVariableMeansTheSystemFolder) {
    // A unique version, as the working directory lands in the shared folder; the missing deploy
    // directory leaves it behind to be looked at.
    const std::string version = "7.7." + std::to_string(getpid());
    const fs::path shared = fs::path("/tmp") / ("vornapp-7-7-" + std::to_string(getpid()));
    WriteManifest(Manifest(version, R"("client":null,)" + Server(R"(["nowhere"])")));
    TempDir cwd;
    ProcessOptions options;
    options.env["TMPDIR"] = "";
    options.unsetEnv = {"TMP", "TEMP", "TEMPDIR"};
    options.workingDirectory = cwd.Path().string();
    auto result = RunProcess({KelvanePath(), "package", "--dir", App().string()}, options);
    bool left = fs::is_directory(shared);
    fs::remove_all(shared);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_TRUE(left);
    EXPECT_TRUE(fs::is_empty(cwd.Path()));
}

TEST_F(PackageTest, SocketInTheTreeIsAnError) {
    WriteManifest(Manifest("1.0.0", R"("client":null,)" + Server(R"(["server"])")));
    Write("server/main.js");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (App() / "server/sock").string();
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto result = RunInApp();
    close(fd);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("socket"));
    EXPECT_TRUE(fs::exists(WorkingDirectory()));
}

TEST_F(PackageTest, WorkingDirectoryThatCannotServe) {
    WriteManifest(Manifest("1.0.0", R"("client":null,)" + Server(R"(["server"])")));
    Write("server/main.js");
    TempDir other;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"a file", [&] { temp.Write("tmp/vornapp-1-0-0", "file"); }, true},
        {"a link to a directory", [&] { fs::create_directory_symlink(other.Path(), WorkingDirectory()); },
         true},
        {"another user's directory",
         [&] {
             fs::create_directory(WorkingDirectory());
             if (chown(WorkingDirectory().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot change owner";
         },
         geteuid() == 0},
        {"an own directory left behind", [&] { temp.Write("tmp/vornapp-1-0-0/client.tar.gz", "old"); },
         false},
        {"a temporary folder that is a file",
         [&] {
             fs::remove_all(Tmp());
             temp.Write("tmp", "file");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Tmp());
        fs::create_directories(Tmp());
        fs::remove(App() / "vornapp-1-0-0.pkg");
        c.arrange();
        auto result = RunInApp();
        if (c.refused) {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_THAT(
                result.out,
                HasSubstr("Unable to create temporary directory: " + WorkingDirectory().string() + "\n"));
            EXPECT_FALSE(fs::exists(App() / "vornapp-1-0-0.pkg"));
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
            EXPECT_FALSE(fs::exists(WorkingDirectory()));
        }
    }
    EXPECT_TRUE(fs::is_empty(other.Path()));
}

TEST_F(PackageTest, PathsThatLeaveTheAppAreRefused) {
    Write("server/main.js");
    TempDir outside;
    outside.Write("secret.txt", "secret");
    fs::create_directory_symlink(outside.Path(), App() / "escape");
    fs::create_symlink(outside.Path() / "victim", App() / "link.pkg");
    const std::string manifestBefore = Manifest("1.0.0", R"("client":null,)" + Server(R"(["server"])"));
    struct Case {
        const char* what;
        std::string package;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"deploy with ..", R"("client":null,)" + Server(R"(["../"])"), {}},
        {"deploy absolute", R"("client":null,)" + Server(R"([")" + outside.Path().string() + R"("])"), {}},
        {"node modules through a link", R"("client":null,)" + Server("[]", R"(["escape"])"), {}},
        {"client deploy with ..", R"("client":{"deploy":"server/../.."},)" + Server("[]"), {}},
        {"output is the manifest",
         R"("client":null,)" + Server(R"(["server"])"),
         {"--out", "vorn-manifest.json"}},
        {"output is the manifest by another path",
         R"("client":null,)" + Server(R"(["server"])"),
         {"--out", (App() / "server/../vorn-manifest.json").string()}},
        {"output in the working directory, which is deleted afterwards",
         R"("client":null,)" + Server(R"(["server"])"),
         {"--out", (WorkingDirectory() / "app.pkg").string()}},
        {"output that is the working directory",
         R"("client":null,)" + Server(R"(["server"])"),
         {"--out", WorkingDirectory().string()}},
        {"output that is a link out of the app",
         R"("client":null,)" + Server(R"(["server"])"),
         {"--out", "link.pkg"}},
        {"output through a linked directory",
         R"("client":null,)" + Server(R"(["server"])"),
         {"--out", "escape/app.pkg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string manifest = Manifest("1.0.0", c.package);
        WriteManifest(manifest);
        auto result = RunInApp(c.args);
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_THAT(result.err, Not(IsEmpty()));
        EXPECT_FALSE(fs::exists(App() / "vornapp-1-0-0.pkg"));
        EXPECT_FALSE(fs::exists(WorkingDirectory()));
        EXPECT_EQ(ReadFileBytes(App() / "vorn-manifest.json"), manifest);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), fs::directory_iterator()), 1);
}

}  // namespace
