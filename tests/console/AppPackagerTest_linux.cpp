#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "console/AppPackager.h"
#include "core/Errors.h"
#include "platform/tar/ByteStream.h"
#include "platform/tar/GzipStream.h"
#include "platform/tar/WorkerPool.h"
#include "support/ProcessRunner.h"
#include "support/TarInspect.h"
#include "support/TempDir.h"

// Packages made by GNU tar and gzip, and paths with the Linux separator.
using kelvane::console::AppPackager;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;
namespace paths = kelvane::console::paths;

namespace {

// The version is pasted into the JSON as it is, so it must not contain a quote or a backslash.
std::string ManifestText(const std::string& version) {
    return R"({"version":")" + version +
           R"(","id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e","package":{"server":{"launch":"main.js"}}})";
}

// A gzip-compressed tar made by GNU tar, holding the given entries in order under the given names.
std::string MakePackage(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Without -P tar would remove the leading slash from entry names, and the case of
    // /vorn-manifest.json could not be built. The names added after -C are looked up in src.
    std::vector<std::string> args = {"/usr/bin/tar",
                                     "--format=gnu",
                                     "-P",
                                     "-czf",
                                     (dir.Path() / "test.pkg").string(),
                                     "-C",
                                     (dir.Path() / "src").string()};
    // With no entries nothing is written to src, yet -C still needs the folder to exist.
    std::filesystem::create_directories(dir.Path() / "src");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Files are numbered because an archive may hold one name twice, which a folder cannot.
        // Two vorn-manifest.json entries come from e0 and e1.
        std::string source = "e" + std::to_string(i);
        dir.Write("src/" + source, entries[i].second);
        // Renames the file inside the archive: for the first entry s,^e0$,/vorn-manifest.json, is
        // applied. Commas as delimiters let names contain slashes, so a name must not contain a
        // comma itself. The anchors keep the rule for e1 from also changing e10.
        args.push_back("--transform=s,^" + source + "$," + entries[i].first + ",");
    }
    for (std::size_t i = 0; i < entries.size(); ++i) args.push_back("e" + std::to_string(i));
    // GNU tar refuses to create an archive when it is given no names at all; an empty list of
    // files gets a valid archive without entries.
    if (entries.empty()) args.push_back("--files-from=/dev/null");
    auto made = RunProcess(args);
    if (made.exitCode != 0) throw std::runtime_error(made.err);
    return (dir.Path() / "test.pkg").string();
}

}  // namespace

TEST(AppPackagerManifestReader, TakesTheFirstCandidateThatHoldsAManifest) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        std::string version;  // empty: "vorn-manifest.json not found in the tarball"
    };
    const std::vector<Case> cases = {
        {"plain name", {{"client.tar.gz", "x"}, {"vorn-manifest.json", ManifestText("1.0.0")}}, "1.0.0"},
        {"leading slash", {{"/vorn-manifest.json", ManifestText("1.1.0")}}, "1.1.0"},
        {"empty one skipped",
         {{"vorn-manifest.json", ""}, {"vorn-manifest.json", ManifestText("2.0")}},
         "2.0"},
        {"null one skipped",
         {{"vorn-manifest.json", "null"}, {"/vorn-manifest.json", ManifestText("3.0")}},
         "3.0"},
        {"byte-order mark", {{"vorn-manifest.json", "\xEF\xBB\xBF" + ManifestText("4.0")}}, "4.0"},
        {"the first wins",
         {{"vorn-manifest.json", ManifestText("5.0")}, {"vorn-manifest.json", ManifestText("6.0")}},
         "5.0"},
        {"other paths are no candidates",
         {{"./vorn-manifest.json", ManifestText("1.0")},
          {"app/vorn-manifest.json", ManifestText("1.0")},
          {"VORN-MANIFEST.JSON", ManifestText("1.0")}},
         ""},
        {"only empty and null ones", {{"vorn-manifest.json", ""}, {"vorn-manifest.json", "null"}}, ""},
        {"no entries", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto package = MakePackage(dir, c.entries);
        if (c.version.empty()) {
            try {
                AppPackager::GetManifestFromExistingPackage(package);
                ADD_FAILURE() << "no error";
            } catch (const kelvane::core::NotFoundError& e) {
                EXPECT_STREQ(e.what(), "vorn-manifest.json not found in the tarball");
            }
        } else {
            EXPECT_EQ(AppPackager::GetManifestFromExistingPackage(package).Version, c.version);
        }
    }
}

TEST(AppPackagerManifestReader, RaisesTheErrorsOfItsReaders) {
    TempDir dir;
    auto invalid = MakePackage(dir, {{"vorn-manifest.json", R"({"version":"1.0.0"})"},
                                     {"/vorn-manifest.json", ManifestText("1.0")}});
    try {
        AppPackager::GetManifestFromExistingPackage(invalid);
        ADD_FAILURE() << "no error";
    } catch (const kelvane::core::ArgumentError& e) {
        EXPECT_EQ(e.Message(), "id cannot be null or empty");
    }
    auto broken = MakePackage(dir, {{"vorn-manifest.json", "{"}});
    EXPECT_ANY_THROW(AppPackager::GetManifestFromExistingPackage(broken));

    // Bytes that are not UTF-8, and a manifest too large to read, fail the first candidate.
    struct Refused {
        const char* what;
        std::string manifest;
        std::string message;
    };
    const Refused refused[] = {
        {"Latin-1",
         std::string(R"({"version":"4.1","id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e",)") +
             "\n\"package\":{\"server\":{\"launch\":\"m\xFF.js\"}}}",
         "vorn-manifest.json is not valid UTF-8: byte 0xFF at line 2, byte 33"},
        {"UTF-16", "\xFF\xFE{\0}\0", "vorn-manifest.json is UTF-16 (little-endian); save it as UTF-8"},
        {"over 16 MiB", ManifestText("1.0") + std::string((16u << 20) - ManifestText("1.0").size() + 1, ' '),
         "vorn-manifest.json is larger than 16 MiB"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        TempDir own;
        auto package = MakePackage(
            own, {{"vorn-manifest.json", c.manifest}, {"/vorn-manifest.json", ManifestText("1.0")}});
        try {
            AppPackager::GetManifestFromExistingPackage(package);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }

    EXPECT_THROW(AppPackager::GetManifestFromExistingPackage((dir.Path() / "missing.pkg").string()),
                 std::filesystem::filesystem_error);
    auto plainTar = dir.Path() / "plain.pkg";
    ASSERT_EQ(
        RunProcess({"/usr/bin/tar", "-cf", plainTar.string(), "-C", (dir.Path() / "src").string(), "e0"})
            .exitCode,
        0);
    EXPECT_THROW(AppPackager::GetManifestFromExistingPackage(plainTar.string()), kelvane::tar::DataError);
    auto gzipOfText = dir.Path() / "text.pkg";
    dir.Write("text", std::string(3000, 'x'));
    ASSERT_EQ(RunProcess({"/bin/sh", "-c",
                          "gzip -c " + (dir.Path() / "text").string() + " > " + gzipOfText.string()})
                  .exitCode,
              0);
    EXPECT_THROW(AppPackager::GetManifestFromExistingPackage(gzipOfText.string()), kelvane::tar::DataError);

    // A package cut short after the manifest, or after the last entry, is still broken.
    const std::vector<std::vector<std::pair<std::string, std::string>>> truncated = {
        {{"vorn-manifest.json", ManifestText("1.0")}}, {{"other.txt", "x"}}};
    for (const auto& entries : truncated) {
        TempDir cut;
        auto package = MakePackage(cut, entries);
        std::string bytes = kelvane::testing::ReadFileBytes(package);
        cut.Write("cut.pkg", bytes.substr(0, bytes.size() - 8));
        EXPECT_THROW(AppPackager::GetManifestFromExistingPackage((cut.Path() / "cut.pkg").string()),
                     kelvane::tar::DataError)
            << entries[0].first;
    }
}

TEST(AppPackagerPaths, JoinAndCombine) {
    struct Case {
        std::string first, second, joined, combined;
    };
    // The two differ when the second path is absolute: /app and /lib give /app/lib when joined,
    // but /lib when combined. An empty part adds no separator, one already present is not doubled,
    // and .. is left unresolved.
    const std::vector<Case> cases = {
        {"/app", "lib", "/app/lib", "/app/lib"},
        {"/app/", "lib", "/app/lib", "/app/lib"},
        {"/app", "/lib", "/app/lib", "/lib"},
        {"", "lib", "lib", "lib"},
        {"/app", "", "/app", "/app"},
        {"app", "../lib", "app/../lib", "app/../lib"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths::Join(c.first, c.second), c.joined) << c.first << " + " << c.second;
        EXPECT_EQ(paths::Combine(c.first, c.second), c.combined) << c.first << " + " << c.second;
    }
}

// Trailing separators go, but the root keeps its own.
TEST(AppPackagerPaths, FullPathKeepsTheRoot) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "/"},        {"//", "/"},       {"/app/..", "/"},
        {"/app/../", "/"}, {"/app/", "/app"}, {"/app//lib/", "/app/lib"},
    };
    for (const auto& [path, full] : cases) EXPECT_EQ(paths::FullPath(path), full) << path;
}

namespace {

std::string MixedBytes(std::size_t size, unsigned seed) {
    // The standard fixes the sequence of mt19937 for a given seed, so the data is the same on each
    // run and a failure can be repeated.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    // Runs of text between random stretches, so that blocks hold both matches and literals.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = (i / 4096) % 2 ? static_cast<char>('a' + i % 7) : static_cast<char>(generator() & 0xff);
    return bytes;
}

// What GNU tar extracts from a package and from the inner archives in it, below folder.
void ExtractWithGnuTar(const std::filesystem::path& package, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    // The empty part stands for the package itself and must come first, because extracting it puts
    // client.tar.gz and server.tar.gz into the folder, where the next two rounds open them.
    for (const char* part : {"", "client", "server"}) {
        fs::path archive = *part ? folder / (std::string(part) + ".tar.gz") : package;
        fs::create_directories(folder / part);
        auto listed = RunProcess({"/usr/bin/tar", "-tvzf", archive.string()});
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        // tar can print a warning and still exit with 0, so the error text has to be empty as
        // well.
        EXPECT_EQ(listed.err, "");
        auto extracted =
            RunProcess({"/usr/bin/tar", "-xzf", archive.string(), "-C", (folder / part).string()});
        ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    }
}

void ExpectSameTree(const std::filesystem::path& a, const std::filesystem::path& b) {
    // With --no-dereference links are compared as links, so a link that was packed as a copy of
    // its target counts as a difference. diff exits with 0 only when it finds none.
    auto compared = RunProcess({"/usr/bin/diff", "-r", "--no-dereference", a.string(), b.string()});
    EXPECT_EQ(compared.exitCode, 0) << compared.out << compared.err;
}

void ExpectSameEntries(const std::vector<kelvane::testing::InspectedEntry>& got,
                       const std::vector<kelvane::testing::InspectedEntry>& expected) {
    // Equal name lists also mean equal lengths, so the loop below can index both vectors. On a
    // mismatch the function returns before it.
    ASSERT_EQ(kelvane::testing::EntryNames(got), kelvane::testing::EntryNames(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(got[i].name);
        EXPECT_EQ(got[i].type, expected[i].type);
        EXPECT_EQ(got[i].mode, expected[i].mode);
        EXPECT_EQ(got[i].mtime, expected[i].mtime);
        EXPECT_EQ(got[i].linkTarget, expected[i].linkTarget);
        EXPECT_EQ(got[i].pax, expected[i].pax);
        EXPECT_EQ(got[i].data, expected[i].data);
    }
}

}  // namespace

// The archives hold the same whether compressed on the calling thread or on 2 or 8 workers: files
// across compression blocks, a file of exactly one block, empty files, links and an empty archive.
TEST(AppPackagerArchives, TheSameOnOneTwoAndEightWorkers) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path app = dir.Path() / "app";
    // Sizes are given in units of the writer's own block size, so the cases keep their meaning if
    // it changes. A file of 3 * kBlock + 1000 bytes crosses at least three block boundaries
    // wherever it starts in the tar.
    constexpr std::size_t kBlock = kelvane::tar::ParallelGzipWriter::kDefaultBlockSize;
    dir.Write("app/client/across-blocks.bin", MixedBytes(3 * kBlock + 1000, 1));
    dir.Write("app/client/one-block.bin", MixedBytes(kBlock, 2));
    dir.Write("app/client/empty.txt", "");
    dir.Write("app/client/assets/app.js", "console.log(1)");
    // The target is relative to the link's own folder, so it also resolves in the extracted copy.
    fs::create_symlink("app.js", app / "client/assets/link.js");
    dir.Write("app/server/main.js", "main");
    dir.Write("app/server/lib/data.bin", MixedBytes(1 << 20, 3));
    dir.Write("app/node_modules/left-pad/index.js", "module.exports = 1");

    struct Run {
        int workers = 0;  // 0: no pool
        std::vector<kelvane::testing::InspectedEntry> package, client, server, empty;
        std::string clientBytes, serverBytes;
    };
    // The first run keeps 0 workers and serves as the reference for the other two.
    std::vector<Run> runs(3);
    runs[1].workers = 2;
    runs[2].workers = 8;
    for (auto& run : runs) {
        SCOPED_TRACE(run.workers);
        std::string name = "w" + std::to_string(run.workers);
        std::unique_ptr<kelvane::tar::WorkerPool> pool;
        // The configuration gets a plain pointer to the pool, null for the run without one, so the
        // pool is declared first and outlives the calls that use it.
        if (run.workers > 0) pool = std::make_unique<kelvane::tar::WorkerPool>(run.workers);
        AppPackager::Config config;
        config.AppDirectory = app.string();
        config.WorkingDirectory = (dir.Path() / name).string();
        config.ClientDirectory = (app / "client").string();
        config.ServerDirectories = {(app / "server").string()};
        config.NodeModulesDirectories = {(app / "node_modules").string()};
        config.OutputFile = (dir.Path() / (name + ".pkg")).string();
        config.Compression = pool.get();
        dir.Write("app/vorn-manifest.json", ManifestText("1.0.0"));
        fs::create_directories(config.WorkingDirectory);
        // The order matters: the first two calls leave client.tar.gz and server.tar.gz in the
        // working directory, and TarPackage puts those files into the package.
        AppPackager::TarClient(config);
        AppPackager::TarServer(config);
        AppPackager::TarPackage(config);

        // The copy gets its own working directory, so that its server.tar.gz does not overwrite
        // the one that is inspected below.
        AppPackager::Config empty = config;
        empty.WorkingDirectory = (dir.Path() / (name + "-empty")).string();
        empty.ServerDirectories.clear();
        empty.NodeModulesDirectories.clear();
        fs::create_directories(empty.WorkingDirectory);
        AppPackager::TarServer(empty);

        using kelvane::testing::InspectArchive;
        using kelvane::testing::ReadFileBytes;
        run.clientBytes = ReadFileBytes(fs::path(config.WorkingDirectory) / "client.tar.gz");
        run.serverBytes = ReadFileBytes(fs::path(config.WorkingDirectory) / "server.tar.gz");
        run.client = InspectArchive(run.clientBytes);
        run.server = InspectArchive(run.serverBytes);
        run.empty = InspectArchive(ReadFileBytes(fs::path(empty.WorkingDirectory) / "server.tar.gz"));
        run.package = InspectArchive(ReadFileBytes(config.OutputFile));
        // Without any source folder there must still be a readable archive, just with no entries;
        // GNU tar has to list it without an error.
        EXPECT_TRUE(run.empty.empty());
        auto listedEmpty = RunProcess({"/usr/bin/tar", "-tzf", empty.WorkingDirectory + "/server.tar.gz"});
        EXPECT_EQ(listedEmpty.exitCode, 0) << listedEmpty.err;
        EXPECT_EQ(listedEmpty.out, "");

        // The order of the entries is part of the check, and stopping on a mismatch protects the
        // indexing below.
        ASSERT_EQ(kelvane::testing::EntryNames(run.package),
                  (std::vector<std::string>{"client.tar.gz", "server.tar.gz", "vorn-manifest.json"}));
        // The inner archives must be stored byte for byte as they lie in the working directory.
        EXPECT_EQ(run.package[0].data, run.clientBytes);
        EXPECT_EQ(run.package[1].data, run.serverBytes);
        fs::path extracted = dir.Path() / (name + "-gnu");
        ExtractWithGnuTar(config.OutputFile, extracted);
        // The client folder is expected below app/client/dist inside its archive, while the server
        // and module folders appear as app/server and app/node_modules.
        ExpectSameTree(app / "client", extracted / "client/app/client/dist");
        ExpectSameTree(app / "server", extracted / "server/app/server");
        ExpectSameTree(app / "node_modules", extracted / "server/app/node_modules");
    }
    // Three files at the top, app.js and the link to it make five, so the assets folder has no
    // entry of its own.
    ASSERT_EQ(runs[0].client.size(), 5u);
    // Runs with a pool are compared with the reference by their unpacked entries. Compressed bytes
    // are compared only between the runs with 2 and 8 workers.
    for (std::size_t i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].workers);
        ExpectSameEntries(runs[i].client, runs[0].client);
        ExpectSameEntries(runs[i].server, runs[0].server);
    }
    // Blocks do not depend on who deflates them.
    EXPECT_EQ(runs[1].clientBytes, runs[2].clientBytes);
    EXPECT_EQ(runs[1].serverBytes, runs[2].serverBytes);
}
