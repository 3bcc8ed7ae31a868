/*
 * Makes directories and files from a path prefix, each test in a temporary directory of its own.
 * NamedByPrefix checks where a result lies and how its name is built; the tests then check type,
 * emptiness and distinctness. The two calls fail differently: a directory that cannot be made
 * gives an empty result, a file throws filesystem_error.
 */
#include "platform/os/UniqueFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using kelvane::os::CreatePrivateDirectory;
using kelvane::os::CreateUniqueFile;

namespace {

// The name below its folder, and whether it is the prefix's name and six letters or digits.
bool NamedByPrefix(const fs::path& path, const fs::path& prefix) {
    std::string name = path.filename().string();
    std::string start = prefix.filename().string();
    // The length comes first: the prefix "work-" must give 11 characters, so the compare and the
    // substr below stay in range.
    if (path.parent_path() != prefix.parent_path() || name.size() != start.size() + 6) return false;
    if (name.compare(0, start.size(), start) != 0) return false;
    // isalnum is undefined for a negative char, hence the cast to unsigned char.
    for (char c : name.substr(start.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

TEST(UniqueFiles, PrivateDirectoriesOfOnePrefixAreNewAndDistinct) {
    kelvane::testing::TempDir dir;
    auto prefix = dir.Path() / "a" / "b" / "work-";
    // A directory holding the bare prefix name is someone else's: never taken over.
    fs::create_directories(dir.Path() / "a" / "b" / "work-");
    dir.Write("a/b/work-/theirs", "x");
    auto first = CreatePrivateDirectory(prefix);
    auto second = CreatePrivateDirectory(prefix);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const auto& made : {*first, *second}) {
        SCOPED_TRACE(made.string());
        EXPECT_TRUE(NamedByPrefix(made, prefix));
        // symlink_status does not follow links, so a link to a directory would fail here.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(made)));
        EXPECT_TRUE(fs::is_empty(made));
    }
    EXPECT_TRUE(fs::exists(dir.Path() / "a" / "b" / "work-" / "theirs"));

    // Nothing can be made below a file.
    auto file = dir.Write("plain", "x");
    // The first prefix has the file itself as its parent, the second a missing folder below that
    // file.
    EXPECT_FALSE(CreatePrivateDirectory(file / "work-"));
    EXPECT_FALSE(CreatePrivateDirectory(file / "deeper" / "work-"));
}

TEST(UniqueFiles, UniqueFilesAreNewAndEmptyAndNeedTheirFolder) {
    kelvane::testing::TempDir dir;
    auto prefix = dir.Path() / "app.pkg.";
    auto first = CreateUniqueFile(prefix);
    auto second = CreateUniqueFile(prefix);
    EXPECT_NE(first, second);
    for (const auto& made : {first, second}) {
        SCOPED_TRACE(made.string());
        EXPECT_TRUE(NamedByPrefix(made, prefix));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made)));
        EXPECT_EQ(fs::file_size(made), 0u);
    }
    EXPECT_THROW(CreateUniqueFile(dir.Path() / "missing" / "app.pkg."), fs::filesystem_error);
}
