#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <random>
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

// Besides filling the manifests built below, this id is expected in the output for the copied
// example app, so it has to stay equal to the id in examples/hello-app's manifest.
const std::string kId = "0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e";

// Pastes raw text into JSON without escaping. `package` is the inside of the object, without its
// braces: Manifest("2.0", "") ends in `"package":{}}`. Tests rely on the lack of escaping, as with
// the version "1.0.0\\n", which reaches the file as a JSON newline escape.
std::string Manifest(const std::string& version, const std::string& package) {
    return R"({"version":")" + version + R"(","id":")" + kId + R"(","package":{)" + package + "}}";
}

// Both arguments are JSON text, not names, so a caller can pass `[]`, a list, or a list with a
// null in it. The result is one object member; a client member placed before it has to bring its
// own comma. The launch file need not be on disk: StripRules never writes a main.js and its runs
// succeed.
std::string Server(const std::string& deploy, const std::string& nodeModules = "[]") {
    return R"("server":{"launch":"main.js","deploy":)" + deploy + R"(,"nodeModules":)" + nodeModules + "}";
}

// A file of the given size that takes no room: reading it gives zeros, fast.
void WriteSparse(const fs::path& path, std::uintmax_t size) {
    // An output stream does not create directories, so the parents come first.
    fs::create_directories(path.parent_path());
    // resize_file works only on a file that exists, so an empty one is made and closed before it
    // is stretched.
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
}

// Bytes that do not compress, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed) {
    // The C++ standard fixes the output sequence of mt19937, so a seed gives the same bytes with
    // any standard library. One generator call is spent per byte and its low eight bits are kept.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(generator() & 0xff);
    return bytes;
}

// A package opened at both levels. `outer` keeps the archive's own order, which tests check;
// `inner` is keyed by the outer entry's name, such as "client.tar.gz".
struct Package {
    std::vector<InspectedEntry> outer;
    std::map<std::string, std::vector<InspectedEntry>> inner;

    // An archive that is absent and one without entries both give an empty list, so a test that
    // must tell them apart also checks the names in `outer`.
    std::vector<std::string> Names(const std::string& archive) const {
        auto it = inner.find(archive);
        return it == inner.end() ? std::vector<std::string>{} : EntryNames(it->second);
    }
};

Package ReadPackage(const fs::path& path) {
    Package package;
    package.outer = InspectArchive(ReadFileBytes(path));
    for (const auto& entry : package.outer) {
        // The length test comes first because size() - 7 is unsigned and would wrap for a shorter
        // name, making compare throw. It also passes over an entry called just ".tar.gz", which is
        // exactly 7 characters long.
        if (entry.name.size() > 7 && entry.name.compare(entry.name.size() - 7, 7, ".tar.gz") == 0)
            package.inner[entry.name] = InspectArchive(entry.data);
    }
    return package;
}

// The files below a directory in the order the file system lists them: a directory's own files
// first, then its subdirectories, depth first, never through a link.
void ListInOrder(const fs::path& dir, const std::string& prefix, std::vector<std::string>& out) {
    // Subdirectories are held back until the loop ends, so that this directory's files come out
    // first. For a directory with `b/c` and `a`, the result is `a`, then `b/c`, whichever the
    // iterator yields first.
    std::vector<fs::path> subdirectories;
    for (const auto& item : fs::directory_iterator(dir)) {
        std::string name = prefix + "/" + item.path().filename().string();
        // symlink_status looks at the link itself, so a link to a directory counts as an entry to
        // list and is not descended into.
        if (item.symlink_status().type() == fs::file_type::directory) {
            subdirectories.push_back(item.path());
        } else {
            out.push_back(name);
        }
    }
    // The order of the iterator is unspecified but is taken here to be the same for the program's
    // walk and this one, as long as nothing changes in between.
    for (const auto& sub : subdirectories) ListInOrder(sub, prefix + "/" + sub.filename().string(), out);
}

// The listed order, kept to the given names.
std::vector<std::string> InListedOrder(const std::vector<std::pair<fs::path, std::string>>& roots,
                                       const std::set<std::string>& keep) {
    // Roots are walked in the order given and their lists joined, then filtered. A name in `keep`
    // that is not on disk silently drops out of the result, which is why callers also check the
    // number of entries. Names found on disk but not in `keep` are dropped too, so an unwanted
    // entry in the archive shows up as a difference.
    std::vector<std::string> all, kept;
    for (const auto& [dir, prefix] : roots) ListInOrder(dir, prefix, all);
    for (const auto& name : all)
        if (keep.count(name)) kept.push_back(name);
    return kept;
}

// The names GNU tar lists, outer entries first and each inner archive's as "archive:name", checked
// against what Python's tarfile lists for the same package.
std::vector<std::string> ListedByGnuTarAndPython(const fs::path& package, const fs::path& scratch) {
    std::vector<std::string> gnu;
    auto lines = [](const std::string& text, const std::string& prefix, std::vector<std::string>& out) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(prefix + line);
    };
    auto outer = RunProcess({"/usr/bin/tar", "-tzf", package.string()});
    EXPECT_EQ(outer.exitCode, 0) << outer.err;
    EXPECT_EQ(outer.err, "");
    lines(outer.out, "", gnu);
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    auto extracted = RunProcess({"/usr/bin/tar", "-xzf", package.string(), "-C", scratch.string()});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    for (const char* inner : {"client.tar.gz", "server.tar.gz"}) {
        if (!fs::exists(scratch / inner)) continue;
        auto listed = RunProcess({"/usr/bin/tar", "-tzf", (scratch / inner).string()});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(listed.err, "");
        lines(listed.out, std::string(inner) + ":", gnu);
    }
    static const char* kScript =
        "import sys, tarfile\n"
        "with tarfile.open(sys.argv[1]) as t:\n"
        "    for m in t.getmembers():\n"
        "        print(m.name)\n"
        "    for m in t.getmembers():\n"
        "        if m.name.endswith('.tar.gz'):\n"
        "            with tarfile.open(fileobj=t.extractfile(m)) as inner:\n"
        "                for n in inner.getmembers(): print(m.name + ':' + n.name)\n";
    auto python = RunProcess({"/usr/bin/python3", "-c", kScript, package.string()});
    EXPECT_EQ(python.exitCode, 0) << python.err;
    std::vector<std::string> byPython;
    lines(python.out, "", byPython);
    EXPECT_EQ(byPython, gnu);
    return gnu;
}

// GNU tar (and Python's tarfile) read the package and each inner archive without a complaint.
void ExpectGnuTarReads(const fs::path& package, const fs::path& scratch) {
    ListedByGnuTarAndPython(package, scratch);
}

// Gives a test an app directory and a temporary folder that are siblings below `temp`. Keeping
// them apart means the working directory of a run lies outside the tree being packed, except where
// a test arranges otherwise. GoogleTest builds a new fixture object for each test, so tests share
// no files through it.
class PackageTest : public ::testing::Test {
  protected:
    // Both folders must exist before the test body: LeftInTmp iterates over Tmp() and would throw
    // if it were absent.
    void SetUp() override {
        fs::create_directories(App());
        fs::create_directories(Tmp());
    }

    fs::path App() const { return temp.Path() / "app"; }
    // Each test has its own temporary folder, where runs make their working directories.
    fs::path Tmp() const { return temp.Path() / "tmp"; }
    // The name that starts every working directory of a version, and that the failure line shows.
    fs::path WorkingDirectoryName(const std::string& dashed = "1-0-0") const {
        return Tmp() / ("vornapp-" + dashed);
    }
    // What runs left in the temporary folder: nothing, whichever way they ended.
    std::vector<std::string> LeftInTmp() const {
        // Names are returned rather than a count, so that a failed IsEmpty check prints what was
        // left.
        std::vector<std::string> left;
        for (const auto& item : fs::directory_iterator(Tmp()))
            left.push_back(item.path().filename().string());
        return left;
    }

    // The path is taken relative to the app directory. Callers use the returned path for chmod or
    // for reading the file back.
    fs::path Write(const std::string& relative, const std::string& content = "x") const {
        return temp.Write(fs::path("app") / relative, content);
    }
    void WriteManifest(const std::string& text) const { Write("vorn-manifest.json", text); }

    // Puts the program and the command name in front of `args`, which is a copy, so the caller's
    // list is unchanged. TMPDIR sends the working directory into Tmp(), where LeftInTmp looks; a
    // test that needs another temporary folder calls RunProcess itself.
    ProcessResult Run(std::vector<std::string> args, const fs::path& cwd = {}) const {
        args.insert(args.begin(), {KelvanePath(), "package"});
        ProcessOptions options;
        options.env["TMPDIR"] = Tmp().string();
        options.workingDirectory = cwd.string();
        return RunProcess(args, options);
    }
    // Arguments end up as program, "package", "--dir", the app, then the caller's own, because Run
    // inserts in front of what is inserted here.
    ProcessResult RunInApp(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"--dir", App().string()});
        return Run(args);
    }

    TempDir temp;
};

TEST_F(PackageTest, PackagesTheSampleApp) {
    // The example is copied because the package is written into the app directory by default,
    // which would otherwise be the source tree.
    fs::copy(fs::path(KELVANE_SOURCE_DIR) / "examples/hello-app", App(), fs::copy_options::recursive);
    auto result = RunInApp();
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    // One long string is matched, so the messages must appear in this order with nothing between
    // them.
    EXPECT_THAT(result.out,
                HasSubstr("Validating app id: " + kId + "\nApp id: " + kId +
                          " is valid.\nValidating app version: 1.0.0\nApp version: 1.0.0 is valid.\n"
                          "App server entry point is: server/lib/main.js\nManifest file is valid\n"));
    EXPECT_THAT(LeftInTmp(), IsEmpty());

    auto pkg = App() / "vornapp-1-0-0.pkg";
    auto package = ReadPackage(pkg);
    // The order in the package is part of what is checked: client, server, then the manifest.
    EXPECT_THAT(EntryNames(package.outer),
                ElementsAre("client.tar.gz", "server.tar.gz", "vorn-manifest.json"));
    EXPECT_EQ(package.outer[2].data, ReadFileBytes(App() / "vorn-manifest.json"));
    // Files of client/dist keep that path below "app/". The expected order comes from the
    // directory listing, since the file system decides whether index.html's siblings or the two
    // assets come in one order or another.
    EXPECT_EQ(package.Names("client.tar.gz"),
              InListedOrder({{App() / "client/dist", "app/client/dist"}},
                            {"app/client/dist/index.html", "app/client/dist/assets/app.css",
                             "app/client/dist/assets/app.js"}));
    // InListedOrder drops names that are not on disk, so equal lists alone would not show that all
    // three files were there.
    EXPECT_EQ(package.Names("client.tar.gz").size(), 3u);
    // The server archive takes its deploy directories first and node_modules after them, hence two
    // roots in that order.
    EXPECT_EQ(package.Names("server.tar.gz"),
              InListedOrder(
                  {{App() / "server/lib", "app/server/lib"}, {App() / "node_modules", "app/node_modules"}},
                  {"app/server/lib/helper.js", "app/server/lib/main.js", "app/node_modules/left-pad/index.js",
                   "app/node_modules/left-pad/package.json"}));
    EXPECT_EQ(package.Names("server.tar.gz").size(), 4u);
    ExpectGnuTarReads(pkg, temp.Path() / "gnu");
}

// Builds one tree with regular files, links, a pipe and empty directories, then compares each
// packed entry with what lstat reports for the same path, and checks the pax records of the outer
// entries too.
TEST_F(PackageTest, EntriesCarryWhatTheFileSystemSays) {
    WriteManifest(Manifest("1.0.0", Server(R"(["srv"])")));
    struct FileCase {
        std::string path;
        mode_t mode;
        time_t mtime;
    };
    // Modes and times all differ, so values swapped between two entries would be noticed. 04750
    // has a bit above the usual nine, which the comparison with 07777 below keeps.
    const std::vector<FileCase> files = {{"srv/main.js", 0644, 1'600'000'000},
                                         {"srv/run.sh", 0755, 1'600'000'001},
                                         {"srv/secret", 0600, 1'600'000'002},
                                         {"srv/.hidden", 04750, 1'600'000'003},
                                         {"srv/deep/er/leaf.txt", 0640, 1'600'000'004}};
    for (const auto& f : files) {
        auto p = Write(f.path, "content of " + f.path);
        // The mode given when a file is created is cut down by the umask, so it is set explicitly
        // afterwards.
        chmod(p.c_str(), f.mode);
        // The microseconds sit just below the next second: 1'600'000'000.999999 must be packed as
        // 1'600'000'000, so rounding up would fail the test.
        timeval times[2] = {{f.mtime, 999'999}, {f.mtime, 999'999}};
        ASSERT_EQ(utimes(p.c_str(), times), 0);
    }
    // Directories get no entries of their own, so neither of these appears in `expected`.
    fs::create_directories(App() / "srv/empty/nested");
    fs::create_directories(App() / "outside-of-deploy");
    Write("outside-of-deploy/not-followed.js");
    fs::create_symlink("main.js", App() / "srv/link-to-file");
    // The link itself is to be packed. If it were followed, not-followed.js would turn up in the
    // archive and break the comparison with `expected`.
    fs::create_symlink("../outside-of-deploy", App() / "srv/link-to-dir");
    // Opening a pipe that has no writer normally blocks, so a program that tried to read its
    // content would hang here.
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
    // Ensures that no expected name was lost through InListedOrder, and none packed twice.
    ASSERT_EQ(server.size(), expected.size());

    // The outer entries join the list so that the header checks at the end of the loop cover them
    // too.
    std::vector<InspectedEntry> all = package.outer;
    all.insert(all.end(), server.begin(), server.end());
    for (const auto& entry : all) {
        SCOPED_TRACE(entry.name);
        // Maps an entry back to its file: "app/srv/main.js" loses its first 4 characters and
        // becomes srv/main.js in the app directory. Outer entries have no such prefix, get an
        // empty path and skip the comparison with the disk.
        fs::path disk = entry.name.rfind("app/", 0) == 0 ? App() / entry.name.substr(4) : fs::path();
        if (!disk.empty()) {
            struct stat st {};
            // lstat, not stat, so that a link is compared by its own mode, owner and time and not
            // by those of its target.
            ASSERT_EQ(lstat(disk.c_str(), &st), 0);
            EXPECT_EQ(entry.mode, static_cast<int>(st.st_mode & 07777));
            EXPECT_EQ(entry.uid, st.st_uid);
            EXPECT_EQ(entry.gid, st.st_gid);
            // The links and the pipe keep the time they were created, fraction included; only
            // whole seconds are compared.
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
        // Fatal, because the next two lines index the first two records.
        ASSERT_GE(entry.pax.size(), 2u);
        // Both the order and the content are fixed: the path record comes first, then the time as
        // a plain whole number such as "1600000000", without a fraction.
        EXPECT_EQ(entry.pax[0], std::make_pair(std::string("path"), entry.name));
        EXPECT_EQ(entry.pax[1], std::make_pair(std::string("mtime"), std::to_string(entry.mtime)));
        EXPECT_FALSE(entry.HasPax("atime") || entry.HasPax("ctime"));
        // An equality of two conditions: links must have the record and other entries must not.
        EXPECT_EQ(entry.HasPax("linkpath"), entry.type == AE_IFLNK);
    }
    ExpectGnuTarReads(pkg, temp.Path() / "gnu");
}

// With no "client" key, the app directory itself is packed under app/client/dist/. Type
// declarations, @types, the run's own output and its working directory stay out, while an
// unrelated .pkg file and the manifest go in.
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
        // RunProcess is called directly because Run would point TMPDIR at the folder beside the
        // app, and this test needs it inside.
        auto result = RunProcess({KelvanePath(), "package", "--dir", App().string()}, options);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    }
    auto package = ReadPackage(App() / "vornapp-1-0-0.pkg");
    EXPECT_THAT(EntryNames(package.outer),
                ElementsAre("client.tar.gz", "server.tar.gz", "vorn-manifest.json"));
    auto client = package.Names("client.tar.gz");
    // Compared as sets, since the order across these directories is not the point here.
    EXPECT_EQ(std::set<std::string>(client.begin(), client.end()),
              (std::set<std::string>{"app/client/dist/vorn-manifest.json", "app/client/dist/older.pkg",
                                     "app/client/dist/server/main.js",
                                     "app/client/dist/node_modules/left-pad/index.js"}));
    // A set hides duplicates, so the count is checked on the list itself.
    EXPECT_EQ(client.size(), 4u);
    // node_modules is absent because the manifest's nodeModules list is empty; types.d.ts is
    // stripped.
    EXPECT_THAT(package.Names("server.tar.gz"), ElementsAre("app/server/main.js"));
}

// A null client differs from an absent one: absent packs the whole app as the client, null makes
// no client archive.
TEST_F(PackageTest, ClientNullLeavesTheClientArchiveOut) {
    WriteManifest(Manifest("1.0.0", R"("client":null,)" + Server(R"(["server"])")));
    Write("server/main.js");
    auto result = RunInApp();
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    auto package = ReadPackage(App() / "vornapp-1-0-0.pkg");
    EXPECT_THAT(EntryNames(package.outer), ElementsAre("server.tar.gz", "vorn-manifest.json"));
}

// Fourteen files are written; 6 are packed with stripping and 8 without. The other 6 stay out
// either way: those below node_modules/@types, in either letter case and also inside a deployed
// directory, those of sqlite3, and @vornsdk/dev-tools. The sqlite3 file under my_node_modules is
// left out too, so the match does not need a whole directory name at its start.
TEST_F(PackageTest, StripRules) {
    WriteManifest(Manifest("1.0.0", R"("client":null,)" + Server(R"(["src","lib","my_node_modules"])",
                                                                 R"(["node_modules","NODE_MODULES"])")));
    for (const char* f :
         {"src/e.js", "src/a.ts", "src/b.d.ts", "src/c.tsx", "src/D.TS", "node_modules/@types/a/index.js",
          "NODE_MODULES/@Types/b.js", "node_modules/@vornsdk/dev-tools/x.js",
          "node_modules/@vornsdk/other/y.js", "node_modules/sqlite3/s.js", "node_modules/kept/k.js",
          "lib/node_modules/@types/z.js", "lib/l.js", "my_node_modules/sqlite3/m.js"})
        Write(f);
    // The suffix rule is exact: "D.TS" and "c.tsx" are kept, although ".ts" files are stripped.
    const std::set<std::string> always = {"app/src/e.js",
                                          "app/src/c.tsx",
                                          "app/src/D.TS",
                                          "app/node_modules/@vornsdk/other/y.js",
                                          "app/node_modules/kept/k.js",
                                          "app/lib/l.js"};
    // Switching stripping off brings back just the two TypeScript files; the package rules go on
    // applying.
    std::set<std::string> unstripped = always;
    unstripped.insert({"app/src/a.ts", "app/src/b.d.ts"});
    const std::vector<std::pair<std::vector<std::string>, std::set<std::string>>> cases = {
        {{}, always},
        {{"--strip"}, always},
        {{"--strip", "true"}, always},
        {{"--strip", "false"}, unstripped}};
    // The first three cases expect the same set, so stripping is the default and a bare --strip
    // means true. Each run replaces the package of the one before.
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
    struct Case {
        const char* what;
        std::string deploy, nodeModules;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a file", R"(["server/lib/main.js"])", "[]", {"app/server/lib/main.js"}},
        {"a file as node modules", "[]", R"(["mods/m/index.js"])", {"app/mods/m/index.js"}},
        // A name is written once: a directory reached again adds what it had not added yet.
        {"listed twice", R"(["server/lib/util","server/lib/util"])", "[]", {"app/server/lib/util/u.js"}},
        {"nested in another",
         R"(["server/lib/util","server"])",
         "[]",
         {"app/server/lib/util/u.js", "app/server/lib/main.js"}},
        {"holding another", R"(["server","server/lib/util"])", "[]",
         {"app/server/lib/main.js", "app/server/lib/util/u.js"}},
        {"as node modules too", R"(["server/lib"])", R"(["server/lib/util"])",
         {"app/server/lib/main.js", "app/server/lib/util/u.js"}},
        {"deploy before node modules",
         R"(["server/lib/util"])",
         R"(["mods"])",
         {"app/server/lib/util/u.js", "app/mods/m/index.js"}},
        {"empty lists", "[]", "[]", {}},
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
    // The output directory has to exist beforehand; the failure test shows that a run does not
    // create it.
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
        // Two cases share the default name for 1.0.0, so a package from the earlier one could pass
        // for this run's output.
        fs::remove(c.expected);
        // An in-app run changes only the current directory and passes no --dir; the expected paths
        // are the same as with it.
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
    };
    const std::vector<Case> cases = {
        {"no manifest", "", "No manifest file '" + (App() / "vorn-manifest.json").string() + "' found"},
        {"manifest that is a FIFO", "", "No manifest file '" + (App() / "vorn-manifest.json").string() + "' found"},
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
        {"missing deploy directory", Manifest("1.0.0", Server(R"(["nowhere"])")), ""},
        {"output directory missing", "", ""},      // manifest and arguments set below
        {"manifest that cannot be read", "", ""},  // set below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(App() / "vorn-manifest.json");
        std::vector<std::string> args;
        if (std::string(c.what) == "manifest that cannot be read") {
            // It exists, but reading it fails.
            if (!fs::exists("/proc/self/mem")) continue;
            fs::create_symlink("/proc/self/mem", App() / "vorn-manifest.json");
        } else if (std::string(c.what) == "manifest that is a FIFO") {
            // Opening it would wait for a writer that never comes.
            ASSERT_EQ(mkfifo((App() / "vorn-manifest.json").c_str(), 0600), 0);
        } else if (std::string(c.what) == "output directory missing") {
            WriteManifest(good);
            args = {"--out", "no/such/dir/app.pkg"};
        } else if (!c.manifest.empty()) {
            WriteManifest(c.manifest);
        }
        auto result = RunInApp(args);
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        if (!args.empty()) {
            // Named as the package, not as the temporary file it is first written to.
            EXPECT_THAT(result.err, HasSubstr("Unable to create file"));
            EXPECT_THAT(result.err, HasSubstr("[" + (App() / "no/such/dir/app.pkg").string() + "]"));
        }
        if (c.line.empty()) {
            EXPECT_THAT(result.err, Not(IsEmpty()));
            EXPECT_THAT(result.out, Not(HasSubstr("Unable to create temporary directory")));
        } else {
            EXPECT_THAT(result.out, HasSubstr(c.line));
        }
        EXPECT_THAT(LeftInTmp(), IsEmpty());
        EXPECT_FALSE(fs::exists(App() / "vornapp-1-0-0.pkg"));
    }
}

TEST_F(PackageTest, NoDirectoryMeansTheCurrentOne) {
    // Neither --dir nor a manifest is given, so the path in the failure line shows which directory
    // was assumed.
    auto result = Run({}, App());
    EXPECT_EQ(result.exitCode, 1);
    // The system reports the current directory with its links resolved, so the expected path is
    // resolved too; a temporary folder reached through a link would differ otherwise.
    EXPECT_THAT(result.out, HasSubstr("No manifest file '" +
                                      (fs::canonical(App()) / "vorn-manifest.json").string() + "' found\n"));
}

// The manifest is treated unlike deployed links, which are packed as links: its entry must be a
// regular file holding the target's text.
TEST_F(PackageTest, AManifestHeldAsALinkIsPackedWithItsContent) {
    const std::string manifest = Manifest("1.0.0", R"("client":null,)" + Server(R"(["server"])"));
    Write("server/main.js");
    // The target lies beside the app directory, so a packed link would point at nothing once
    // unpacked elsewhere.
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
    // A version of this process's own, as the working directory lands in the shared folder; a large
    // sparse file keeps the run going long enough to see the directory there.
    const std::string dashed = "7-7-" + std::to_string(getpid());
    // For process 1234 the version is 7.7.1234 and the directory name starts with
    // vornapp-7-7-1234, which keeps parallel test processes apart.
    WriteManifest(Manifest("7.7." + std::to_string(getpid()), R"("client":null,)" + Server(R"(["server"])")));
    WriteSparse(App() / "server/zeros.bin", 256u << 20);
    TempDir cwd;
    ProcessOptions options;
    options.env["TMPDIR"] = "";
    // Other variables that can name a temporary folder are removed, so that an inherited value
    // cannot decide the outcome.
    options.unsetEnv = {"TMP", "TEMP", "TEMPDIR"};
    // An empty current directory serves as a trap: if the empty TMPDIR were taken as a relative
    // path, the working directory would appear here, where the last check looks for it.
    options.workingDirectory = cwd.Path().string();
    // Lists this run's working directories in /tmp. The dash after the version keeps process 123
    // from matching the directories of 1234. Errors go into `ec` because other processes change
    // /tmp while it is being read.
    auto ours = [&] {
        std::vector<fs::path> found;
        std::error_code ec;
        for (fs::directory_iterator it("/tmp", ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind("vornapp-" + dashed + "-", 0) == 0)
                found.push_back(it->path());
        return found;
    };
    // The run goes to its own thread so that this one can watch /tmp meanwhile. The captured
    // `options` is a local declared earlier and outlives the future.
    auto run = std::async(std::launch::async, [&] {
        return RunProcess({KelvanePath(), "package", "--dir", App().string()}, options);
    });
    std::optional<fs::perms> seen;
    // Polls every 5 ms until the run ends; `seen` keeps the permissions found last.
    while (run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        for (const auto& found : ours()) {
            // The directory can vanish between the listing and this call, so an error just means
            // it is passed over.
            std::error_code ec;
            auto status = fs::symlink_status(found, ec);
            if (!ec && fs::is_directory(status)) seen = status.permissions();
        }
    }
    auto result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    ASSERT_TRUE(seen) << "no working directory seen in /tmp";
    // Exactly 0700: in a folder shared by all users, nobody else may list or enter the working
    // directory.
    EXPECT_EQ(*seen, fs::perms::owner_all);
    EXPECT_THAT(ours(), IsEmpty());
    EXPECT_TRUE(fs::is_empty(cwd.Path()));
}

// The tar format has no entry type for a socket, so the run must fail with a message naming it,
// rather than skip the file.
TEST_F(PackageTest, SocketInTheTreeIsAnError) {
    WriteManifest(Manifest("1.0.0", R"("client":null,)" + Server(R"(["server"])")));
    Write("server/main.js");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (App() / "server/sock").string();
    // The address was zeroed and the copy stops one byte short of the array's size, so the path
    // stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // bind is what creates the socket's entry in the server directory; the socket need not listen.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto result = RunInApp();
    close(fd);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("socket"));
    EXPECT_THAT(LeftInTmp(), IsEmpty());
}

// What a folder holds, below it and never through a link: names, kinds, owners and contents.
std::string Snapshot(const fs::path& folder) {
    // Makes one line per path from lstat, so links are described and not followed. The mode is
    // printed in octal with its file type bits, so a file replaced by a directory would change the
    // text. Times are left out on purpose of the comparison: a run that makes and removes its own
    // directory changes the folder's time but not its snapshot.
    auto describe = [](const fs::path& path, const std::string& name) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) return name + " missing\n";
        std::ostringstream line;
        line << name << " mode " << std::oct << st.st_mode << std::dec << " owner " << st.st_uid;
        if (S_ISREG(st.st_mode)) line << " content " << ReadFileBytes(path);
        if (S_ISLNK(st.st_mode)) line << " link " << fs::read_symlink(path).string();
        return line.str() + "\n";
    };
    std::vector<std::string> below;
    // A folder that is absent, a file or a link gets only its own "." line, and iterating over it
    // is avoided.
    if (fs::is_directory(fs::symlink_status(folder)))
        for (const auto& item : fs::recursive_directory_iterator(folder))
            below.push_back(describe(item.path(), fs::relative(item.path(), folder).string()));
    // Directory iteration has no fixed order, so the lines are sorted to make two snapshots
    // comparable.
    std::sort(below.begin(), below.end());
    std::string all = describe(folder, ".");
    for (const auto& line : below) all += line;
    return all;
}

// Every run makes a directory of its own: whatever holds the bare name of the version's working
// directory belongs to someone else and is neither used nor touched.
TEST_F(PackageTest, TheTemporaryFolderAndWhatLiesInIt) {
    WriteManifest(Manifest("1.0.0", R"("client":null,)" + Server(R"(["server"])")));
    Write("server/main.js");
    // Target of the link case; it must still be empty at the end, which shows that the link was
    // not used as a working directory.
    TempDir other;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"a file of that name", [&] { temp.Write("tmp/vornapp-1-0-0", "file"); }, false},
        {"a link to a directory", [&] { fs::create_directory_symlink(other.Path(), WorkingDirectoryName()); },
         false},
        {"another user's directory",
         [&] {
             fs::create_directory(WorkingDirectoryName());
             // Changing the owner needs privileges. Without them GTEST_SKIP returns from this
             // lambda only, and the loop goes on with the directory still owned by the current
             // user.
             if (chown(WorkingDirectoryName().c_str(), 65534, 65534) != 0)
                 GTEST_SKIP() << "cannot change owner";
         },
         false},
        {"a directory an older run left behind",
         [&] { temp.Write("tmp/vornapp-1-0-0/client.tar.gz", "old"); }, false},
        {"a temporary folder that does not exist yet", [&] { fs::remove_all(Tmp() / "deeper"); }, false},
        {"a temporary folder that is a file", [&] { temp.Write("tmp/deeper", "file"); }, true},
    };
    // The last two use a folder below the usual one.
    auto tmpOf = [&](const Case& c) {
        // The folder is chosen by the words "temporary folder" in the case's description, so
        // rewording a description can change which folder its run uses.
        return std::string(c.what).find("temporary folder") != std::string::npos ? Tmp() / "deeper" : Tmp();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case arranged. remove_all deletes a link without following it,
        // so `other` is not affected.
        fs::remove_all(Tmp());
        fs::create_directories(Tmp());
        fs::remove(App() / "vornapp-1-0-0.pkg");
        c.arrange();
        // Taken after arrange and before the run, so it records exactly what must survive.
        std::string before = Snapshot(Tmp());
        ProcessOptions options;
        options.env["TMPDIR"] = tmpOf(c).string();
        auto result = RunProcess({KelvanePath(), "package", "--dir", App().string()}, options);
        if (c.refused) {
            EXPECT_EQ(result.exitCode, 1);
            // The message shows the bare name without the part that makes a run's directory
            // unique.
            EXPECT_THAT(result.out, HasSubstr("Unable to create temporary directory: " +
                                              (tmpOf(c) / "vornapp-1-0-0").string() + "\n"));
            EXPECT_FALSE(fs::exists(App() / "vornapp-1-0-0.pkg"));
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
            EXPECT_TRUE(fs::exists(App() / "vornapp-1-0-0.pkg"));
        }
        // A temporary folder that did not exist is made, and left empty.
        if (std::string(c.what) == "a temporary folder that does not exist yet") {
            EXPECT_TRUE(fs::is_directory(Tmp() / "deeper"));
            // The run may leave this folder, but `before` was taken without it, so it is removed
            // ahead of the comparison. fs::remove throws on a directory that is not empty, so this
            // also proves that nothing was left inside.
            fs::remove(Tmp() / "deeper");
        }
        EXPECT_EQ(Snapshot(Tmp()), before);
    }
    EXPECT_TRUE(fs::is_empty(other.Path()));
}

// Eight runs at once for eight apps of one version, sharing the temporary folder: each package holds
// its own app, whole, and nothing is left behind.
TEST_F(PackageTest, RunsOfOneVersionAtOnceEachPackTheirOwnApp) {
    constexpr int kRuns = 8;
    std::vector<fs::path> apps;
    for (int i = 0; i < kRuns; ++i) {
        fs::path app = temp.Path() / ("app" + std::to_string(i));
        std::string n = std::to_string(i);
        temp.Write(app / "vorn-manifest.json",
                   Manifest("1.0.0", R"("client":{"deploy":"client"},)" + Server(R"(["server"])")));
        temp.Write(app / "client/own.txt", "client of app " + n);
        // The file name differs per app, so a mix-up shows in the names as well as in the
        // contents.
        temp.Write(app / ("client/only-in-" + n + ".js"), "x");
        // Large enough that the runs overlap.
        temp.Write(app / "client/data.bin", RandomBytes(2u << 20, i));
        temp.Write(app / "server/main.js", "server of app " + n);
        apps.push_back(app);
    }
    std::vector<std::future<ProcessResult>> runs;
    // launch::async gives each run a thread at once. The path is captured by value, as the loop
    // variable is gone when the lambda runs.
    for (const auto& app : apps) {
        runs.push_back(std::async(std::launch::async, [this, app] { return Run({"--dir", app.string()}); }));
    }
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE("app " + std::to_string(i));
        // Waits for this run only. If an assertion ends the test early, the remaining futures wait
        // in their destructors, before the fixture deletes its files.
        auto result = runs[i].get();
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        auto package = ReadPackage(apps[i] / "vornapp-1-0-0.pkg");
        EXPECT_THAT(EntryNames(package.outer),
                    ElementsAre("client.tar.gz", "server.tar.gz", "vorn-manifest.json"));
        EXPECT_EQ(package.outer[2].data, ReadFileBytes(apps[i] / "vorn-manifest.json"));
        struct Archive {
            std::string name, prefix;
            fs::path directory;
        };
        // The prefix is what an entry name carries in front of its path below `directory`:
        // "app/client/dist/own.txt" is read from client/own.txt, and "app/server/main.js" from
        // server/main.js.
        for (const Archive& a : {Archive{"client.tar.gz", "app/client/dist/", apps[i] / "client"},
                                 Archive{"server.tar.gz", "app/", apps[i]}}) {
            std::set<std::string> names;
            for (const auto& entry : package.inner[a.name]) {
                SCOPED_TRACE(entry.name);
                // Fatal, because cutting off the prefix below makes sense only for a name that
                // starts with it.
                ASSERT_EQ(entry.name.rfind(a.prefix, 0), 0u);
                // Compares with this app's own files; the data differs by app, so bytes from a
                // neighbour's run would fail here.
                EXPECT_EQ(entry.data, ReadFileBytes(a.directory / entry.name.substr(a.prefix.size())));
                names.insert(entry.name);
            }
            std::set<std::string> expected =
                a.name == "client.tar.gz"
                    ? std::set<std::string>{"app/client/dist/own.txt", "app/client/dist/data.bin",
                                            "app/client/dist/only-in-" + std::to_string(i) + ".js"}
                    : std::set<std::string>{"app/server/main.js"};
            EXPECT_EQ(names, expected);
        }
    }
    EXPECT_THAT(LeftInTmp(), IsEmpty());
}

// Stopped between blocks, the run removes what it wrote before the grace period ends, so it ends
// with the interrupt's code through its own clean-up, and the earlier package stays.
TEST_F(PackageTest, AnInterruptDuringALargePackageLeavesNothingBehind) {
    WriteManifest(Manifest("1.0.0", R"("client":{"deploy":"client"},)" + Server(R"(["server"])")));
    // Compressing 64 GiB of zeros takes far longer than the signal lets it run, even on many
    // processors; both archives are on their way when it comes.
    WriteSparse(App() / "client/zeros.bin", 64ull << 30);
    WriteSparse(App() / "server/zeros.bin", 64ull << 30);
    const std::string earlier = "an earlier package";
    Write("vornapp-1-0-0.pkg", earlier);
    for (const auto& [signal, expected] :
         {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}, std::pair{SIGQUIT, 131}}) {
        SCOPED_TRACE(signal);
        ProcessOptions options;
        options.env["TMPDIR"] = Tmp().string();
        options.signalNumber = signal;
        options.signalDelayMs = 1500;
        auto result = RunProcess({KelvanePath(), "package", "--dir", App().string()}, options);
        EXPECT_EQ(result.exitCode, expected) << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr("Manifest file is valid\n"));  // the command was running
        EXPECT_THAT(LeftInTmp(), IsEmpty());
        EXPECT_EQ(ReadFileBytes(App() / "vornapp-1-0-0.pkg"), earlier);
        std::set<std::string> inApp;
        for (const auto& item : fs::directory_iterator(App())) inApp.insert(item.path().filename().string());
        EXPECT_EQ(inApp,
                  (std::set<std::string>{"client", "server", "vorn-manifest.json", "vornapp-1-0-0.pkg"}));
    }
}

// The package is written beside the output under a name of its own and renamed into place only
// when complete: a run that fails, even while writing the package, leaves the earlier one as it was.
TEST_F(PackageTest, AFailedRunKeepsTheEarlierPackageByteForByte) {
    // Incompressible, so that each inner archive is about 1 MiB and the package about 2 MiB.
    Write("client/data.bin", RandomBytes(1u << 20, 1));
    Write("server/data.bin", RandomBytes(1u << 20, 2));
    const std::string good = Manifest("1.0.0", R"("client":{"deploy":"client"},)" + Server(R"(["server"])"));
    WriteManifest(good);
    auto first = RunInApp();
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    const fs::path pkg = App() / "vornapp-1-0-0.pkg";
    const std::string earlier = ReadFileBytes(pkg);
    ASSERT_EQ(ReadPackage(pkg).outer.size(), 3u);

    struct Case {
        const char* what;
        std::string manifest;
        std::string fileSizeLimitBlocks;  // 512-byte blocks; empty: none
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a deploy directory that does not exist",
         Manifest("1.0.0", R"("client":{"deploy":"client"},)" + Server(R"(["server","nowhere"])")), "",
         "Could not find a part of the path"},
        // A write past the file-size limit fails as on a full disk, rather than the process dying.
        // Both inner archives fit below 1.5 MiB, the package does not: its writing fails midway.
        {"the size limit is met while the package is written", good, "3072",
         "Unable to write file: File too large [" + App().string() + "/vornapp-1-0-0.pkg."},
        // Neither fits below 512 KiB: both archives' threads meet the limit.
        {"the size limit is met while the inner archives are written", good, "1024",
         "Unable to write file: File too large [" + WorkingDirectoryName().string() + "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteManifest(c.manifest);
        ProcessOptions options;
        options.env["TMPDIR"] = Tmp().string();
        std::vector<std::string> argv = {KelvanePath(), "package", "--dir", App().string()};
        if (!c.fileSizeLimitBlocks.empty())
            argv.insert(argv.begin(),
                        {"/bin/sh", "-c", "ulimit -f " + c.fileSizeLimitBlocks + "; exec \"$0\" \"$@\""});
        auto result = RunProcess(argv, options);
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_EQ(ReadFileBytes(pkg), earlier);
        std::set<std::string> inApp;
        for (const auto& item : fs::directory_iterator(App())) inApp.insert(item.path().filename().string());
        EXPECT_EQ(inApp,
                  (std::set<std::string>{"client", "server", "vorn-manifest.json", "vornapp-1-0-0.pkg"}));
        EXPECT_THAT(LeftInTmp(), IsEmpty());
    }
}

// The first processor this process may run on, for a run limited to one.
std::string FirstProcessor() {
    // The allowed set is asked for because a container or a batch system may bar processor 0, and
    // taskset fails when given none that is allowed.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) return std::to_string(cpu);
    // Reached when the set cannot be read as well as when it is empty.
    return "0";
}

// A file that fails to read in its middle fails the run on all processors as on one, whichever
// archive's thread meets it: the same message (the client's, when both archives fail, as when
// they are written one after the other), exit code 1, the earlier package kept, nothing left behind.
TEST_F(PackageTest, AReadErrorInTheMiddleOfAFileFailsTheRunAsOnOneProcessor) {
    // The client's archive meets its failing file late, after a large one: the server's fails first.
    Write("client/large.bin", RandomBytes(8u << 20, 3));
    // The failing files are 4 MiB of incompressible data, far longer than the point at which
    // reading is made to fail.
    Write("client/sub/data.bin", RandomBytes(4u << 20, 1));
    Write("client/sub/after.js");
    Write("server/data.bin", RandomBytes(4u << 20, 2));
    Write("server/after.js");
    WriteManifest(Manifest("1.0.0", R"("client":{"deploy":"client"},)" + Server(R"(["server"])")));
    const std::string earlier = "an earlier package";
    const fs::path pkg = Write("vornapp-1-0-0.pkg", earlier);
    // Resolved paths are used both to name the failing files and for the message expected below.
    const std::string client = fs::canonical(App() / "client/sub/data.bin").string();
    const std::string server = fs::canonical(App() / "server/data.bin").string();
    struct Case {
        const char* what;
        std::string failing;  // paths, separated by ":"
        std::string reported;
    };
    // When both fail, the server's path is listed first and yet the client's must be reported, so
    // neither the order of the list nor the order of the failures decides.
    const std::vector<Case> cases = {
        {"in the client's archive", client, client},
        {"in the server's archive", server, server},
        {"in both", server + ":" + client, client},
    };
    for (const auto& c : cases) {
        // Holds the error output of the run on one processor, as the reference for the run on all.
        // It starts empty for each case.
        std::optional<std::string> onOne;
        // One processor has to come first, since its output is what the second pass is compared
        // with.
        for (bool oneProcessor : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (oneProcessor ? " on one processor" : " on all"));
            ProcessOptions options;
            options.env["TMPDIR"] = Tmp().string();
            options.env["LD_PRELOAD"] = KELVANE_FAILING_READ_LIBRARY;
            options.env["FAILING_READ_PATHS"] = c.failing;
            // This is 1,048,676, which lies inside a 4 MiB file and is not a multiple of 4096, so
            // the failure does not fall on a usual block boundary.
            options.env["FAILING_READ_AFTER"] = std::to_string((1u << 20) + 100);
            std::vector<std::string> argv = {KelvanePath(), "package", "--dir", App().string()};
            // taskset goes in front of the whole command and pins the program to a single
            // processor.
            if (oneProcessor) argv.insert(argv.begin(), {"/usr/bin/taskset", "-c", FirstProcessor()});
            auto result = RunProcess(argv, options);
            EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
            EXPECT_THAT(result.err,
                        HasSubstr("Unable to read file: Input/output error [" + c.reported + "]"));
            if (onOne) {
                // The complete error output must match, not only the line checked above.
                EXPECT_EQ(result.err, *onOne);
            }
            onOne = result.err;
            EXPECT_EQ(ReadFileBytes(pkg), earlier);
            std::set<std::string> inApp;
            for (const auto& item : fs::directory_iterator(App()))
                inApp.insert(item.path().filename().string());
            EXPECT_EQ(inApp,
                      (std::set<std::string>{"client", "server", "vorn-manifest.json", "vornapp-1-0-0.pkg"}));
            EXPECT_THAT(LeftInTmp(), IsEmpty());
        }
    }
}

// An output outside the app that is a link keeps being one: the package replaces what it leads to.
TEST_F(PackageTest, AnOutputNamedByALinkIsWrittenWhereTheLinkLeads) {
    WriteManifest(Manifest("1.0.0", R"("client":null,)" + Server(R"(["server"])")));
    Write("server/main.js");
    TempDir elsewhere;
    auto target = elsewhere.Write("builds/current.pkg", "an earlier package");
    fs::create_symlink(target, elsewhere.Path() / "latest.pkg");
    auto result = RunInApp({"--out", (elsewhere.Path() / "latest.pkg").string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(fs::is_symlink(elsewhere.Path() / "latest.pkg"));
    EXPECT_THAT(EntryNames(ReadPackage(target).outer), ElementsAre("server.tar.gz", "vorn-manifest.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.Path() / "builds"), fs::directory_iterator()),
              1);
}

TEST_F(PackageTest, PathsThatLeaveTheAppAreRefused) {
    Write("server/main.js");
    TempDir outside;
    outside.Write("secret.txt", "secret");
    fs::create_directory_symlink(outside.Path(), App() / "escape");
    fs::create_symlink(outside.Path() / "victim", App() / "link.pkg");
    // A path whose links cannot be followed to their end tells nothing of where it leads.
    fs::create_symlink("loop", App() / "loop");
    const std::string outsideApp = "lies outside the app directory";
    const std::string isManifest = "is the manifest file";
    const std::string throughLink = "is reached through a link in the app directory";
    struct Case {
        const char* what;
        std::string package;
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"deploy with ..", R"("client":null,)" + Server(R"(["../"])"), {}, outsideApp},
        {"deploy absolute",
         R"("client":null,)" + Server(R"([")" + outside.Path().string() + R"("])"),
         {},
         outsideApp},
        {"node modules through a link", R"("client":null,)" + Server("[]", R"(["escape"])"), {}, outsideApp},
        {"client deploy with ..", R"("client":{"deploy":"server/../.."},)" + Server("[]"), {}, outsideApp},
        {"deploy that cannot be resolved", R"("client":null,)" + Server(R"(["loop/lib"])"), {}, outsideApp},
        {"client deploy that cannot be resolved",
         R"("client":{"deploy":"loop"},)" + Server("[]"),
         {},
         outsideApp},
        {"output is the manifest",
         R"("client":null,)" + Server(R"(["server"])"),
         {"--out", "vorn-manifest.json"},
         isManifest},
        {"output is the manifest by another path",
         R"("client":null,)" + Server(R"(["server"])"),
         {"--out", (App() / "server/../vorn-manifest.json").string()},
         isManifest},
        {"output that is a link out of the app",
         R"("client":null,)" + Server(R"(["server"])"),
         {"--out", "link.pkg"},
         throughLink},
        {"output through a linked directory",
         R"("client":null,)" + Server(R"(["server"])"),
         {"--out", "escape/app.pkg"},
         throughLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string manifest = Manifest("1.0.0", c.package);
        WriteManifest(manifest);
        auto result = RunInApp(c.args);
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_THAT(result.err, HasSubstr(c.error));
        EXPECT_FALSE(fs::exists(App() / "vornapp-1-0-0.pkg"));
        EXPECT_THAT(LeftInTmp(), IsEmpty());
        EXPECT_EQ(ReadFileBytes(App() / "vorn-manifest.json"), manifest);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), fs::directory_iterator()), 1);
}


// Hostile app directories and outputs, each through `package`: its exit code and message, the
// entries independent readers list, nothing outside the app read or written but the package, and
// an earlier package kept unless a new one replaced it.
TEST_F(PackageTest, HostileTreesAndOutputs) {
    TempDir outside;
    const std::string secret = "outside secret";
    const std::string earlier = "an earlier package";
    const std::string manifest = Manifest("1.0.0", R"("client":{"deploy":"client"},)" + Server(R"(["server"])"));
    const bool root = geteuid() == 0;
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::vector<std::string> args;
        int exitCode;
        std::string message;               // on standard output or standard error
        std::vector<std::string> entries;  // listed entries of the new package, when there is one
        fs::path package;                  // where it is; empty: the default name in the app
        bool asNobody = false;
        bool needsRoot = false;
    };
    const std::string client = "client.tar.gz:app/client/dist/";
    const std::vector<std::string> plain = {"client.tar.gz", "server.tar.gz", "vorn-manifest.json",
                                            client + "index.js", "server.tar.gz:app/server/main.js"};
    const fs::path target = outside.Path() / "dist/current.pkg";
    const std::vector<Case> cases = {
        {"an output that is a FIFO",
         [&] { ASSERT_EQ(mkfifo((outside.Path() / "pipe").c_str(), 0600), 0); },
         {"--out", (outside.Path() / "pipe").string()},
         1,
         "The output file '" + (outside.Path() / "pipe").string() + "' is not a regular file", {}, {}},
        {"an output that is a character device",
         [&] { ASSERT_EQ(mknod((outside.Path() / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
         {"--out", (outside.Path() / "null").string()},
         1,
         "The output file '" + (outside.Path() / "null").string() + "' is not a regular file",
         {},
         {},
         false,
         true},
        {"the system's null device, as an unprivileged user",
         [] {},
         {"--out", "/dev/null"},
         1,
         "The output file '/dev/null' is not a regular file",
         {},
         {},
         true},
        {"an output named by a link that leads nowhere yet",
         [&] {
             fs::create_directories(target.parent_path());
             fs::create_symlink(target, outside.Path() / "latest.pkg");
         },
         {"--out", (outside.Path() / "latest.pkg").string()},
         0,
         "Manifest file is valid",
         plain,
         target},
        {"a file named with a trailing backslash", [&] { Write("client/tr\\"); }, {}, 1,
         "The file name '" + (App() / "client/tr\\").string() + "' holds a backslash", {}, {}},
        {"a file named as a backslash", [&] { Write("client/\\"); }, {}, 1, "holds a backslash", {}, {}},
        {"a backslash name beside a link out of the app",
         [&] {
             fs::create_directory_symlink(outside.Path(), App() / "client/d");
             Write("client/d\\evil.js");
         },
         {},
         1,
         "holds a backslash",
         {},
         {}},
        {"a backslash name beside the folder it would stand for",
         [&] {
             Write("client/sub/x.js");
             Write("client/sub\\x.js");
         },
         {},
         1,
         "holds a backslash",
         {},
         {}},
        {"an output reached through a link and ..",
         [&] {
             fs::create_directories(outside.Path() / "sub");
             outside.Write("keep.pkg", earlier);
             fs::create_directory_symlink(outside.Path() / "sub", App() / "lnk");
         },
         {"--out", "lnk/../keep.pkg"},
         1,
         "is reached through a link in the app directory",
         {},
         {}},
        {"a deploy path through a link and ..",
         [&] {
             fs::create_directories(outside.Path() / "sub");
             outside.Write("main.js", secret);
             fs::create_directory_symlink(outside.Path() / "sub", App() / "server/lnk");
             WriteManifest(Manifest("1.0.0", R"("client":{"deploy":"client"},)" + Server(R"(["server/lnk/.."])")));
         },
         {},
         1,
         "lies outside the app directory",
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.needsRoot && !root) || (c.asNobody && !root)) continue;
        fs::remove_all(App());
        for (const auto& item : fs::directory_iterator(outside.Path())) fs::remove_all(item.path());
        outside.Write("secret.txt", secret);
        WriteManifest(manifest);
        Write("client/index.js", "index");
        Write("server/main.js", "main");
        const fs::path pkg = Write("vornapp-1-0-0.pkg", earlier);
        c.setUp();
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {KelvanePath(), "package", "--dir", App().string()});
        ProcessOptions options;
        options.env["TMPDIR"] = Tmp().string();
        if (c.asNobody) {
            if (!fs::exists("/usr/bin/setpriv")) continue;
            args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
            fs::permissions(temp.Path(), fs::perms::all);
            fs::permissions(Tmp(), fs::perms::all);
        }
        const std::string outsideBefore = Snapshot(outside.Path());
        auto result = RunProcess(args, options);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_THAT(result.out + result.err, HasSubstr(c.message));
        EXPECT_THAT(LeftInTmp(), IsEmpty());
        if (c.exitCode != 0) {
            EXPECT_EQ(ReadFileBytes(pkg), earlier);
            EXPECT_EQ(Snapshot(outside.Path()), outsideBefore);
            continue;
        }
        const fs::path written = c.package.empty() ? pkg : c.package;
        EXPECT_EQ(ListedByGnuTarAndPython(written, temp.Path() / "listed"), c.entries);
        for (const auto& [name, entries] : ReadPackage(written).inner)
            for (const auto& entry : entries) EXPECT_THAT(entry.data, Not(HasSubstr(secret))) << entry.name;
        if (!c.package.empty()) {
            // The link stays a link, and only what it leads to is new outside the app.
            EXPECT_TRUE(fs::is_symlink(outside.Path() / "latest.pkg"));
            EXPECT_EQ(ReadFileBytes(pkg), earlier);
            fs::remove(c.package);
            EXPECT_EQ(Snapshot(outside.Path()), outsideBefore);
        }
    }
    EXPECT_EQ(fs::status(fs::path("/dev/null")).type(), fs::file_type::character);
}

// Every path is resolved once, as the system resolves it, and that one path is checked, read and
// written: an app directory named through a link and ".." is where the link's target leads, for
// its manifest, its files and its package alike.
TEST_F(PackageTest, AnAppDirectoryNamedThroughALinkAndDotDotIsWhereItLeads) {
    WriteManifest(Manifest("1.0.0", R"("client":{"deploy":"client"},)" + Server(R"(["server"])")));
    Write("client/x-only.js");
    Write("server/main.js");
    TempDir other;
    other.Write("vorn-manifest.json", Manifest("2.0", R"("client":{"deploy":"client"},)" + Server(R"(["server"])")));
    other.Write("client/y-only.js", "y");
    other.Write("server/main.js", "y main");
    fs::create_directories(other.Path() / "sub");
    fs::create_directory_symlink(other.Path() / "sub", App() / "lnk");
    const std::string appBefore = Snapshot(App());

    auto result = Run({"--dir", (App() / "lnk/..").string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("App version: 2.0 is valid."));
    EXPECT_EQ(ListedByGnuTarAndPython(other.Path() / "vornapp-2-0.pkg", temp.Path() / "listed"),
              (std::vector<std::string>{"client.tar.gz", "server.tar.gz", "vorn-manifest.json",
                                        "client.tar.gz:app/client/dist/y-only.js",
                                        "server.tar.gz:app/server/main.js"}));
    EXPECT_EQ(Snapshot(App()), appBefore);
    EXPECT_THAT(LeftInTmp(), IsEmpty());
}

}  // namespace
