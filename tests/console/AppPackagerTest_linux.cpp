#include <gtest/gtest.h>

#include "console/AppPackager.h"
#include "core/Errors.h"
#include "platform/tar/ByteStream.h"
#include "support/ProcessRunner.h"
#include "support/TarInspect.h"
#include "support/TempDir.h"

// Packages made by GNU tar and gzip, and paths with the Linux separator.
using kelvane::console::AppPackager;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;
namespace paths = kelvane::console::paths;

namespace {

std::string ManifestText(const std::string& version) {
    return R"({"version":")" + version +
           R"(","id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e","package":{"server":{"launch":"main.js"}}})";
}

// A gzip-compressed tar made by GNU tar, holding the given entries in order under the given names.
std::string MakePackage(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> args = {"/usr/bin/tar",
                                     "--format=gnu",
                                     "-P",
                                     "-czf",
                                     (dir.Path() / "test.pkg").string(),
                                     "-C",
                                     (dir.Path() / "src").string()};
    std::filesystem::create_directories(dir.Path() / "src");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string source = "e" + std::to_string(i);
        dir.Write("src/" + source, entries[i].second);
        args.push_back("--transform=s,^" + source + "$," + entries[i].first + ",");
    }
    for (std::size_t i = 0; i < entries.size(); ++i) args.push_back("e" + std::to_string(i));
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
        {"invalid UTF-8 read as text, as verify reads it",
         {{"vorn-manifest.json",
           std::string(R"({"version":"4.1","id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e",)") +
               "\"package\":{\"server\":{\"launch\":\"m\xFF.js\"}}}"}},
         "4.1"},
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
