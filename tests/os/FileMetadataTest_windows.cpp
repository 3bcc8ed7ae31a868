#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "platform/os/FileMetadata.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace kelvane::os;

namespace {

long long CrtModified(const fs::path& path) {
    struct _stat64 info {};
    return _wstat64(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_mtime) : -1;
}

}  // namespace

// Windows keeps no mode bits or numeric owners: every file reads as 0755, owned by 0 without a name.
TEST(FileMetadataOnWindows, RegularFilesAndDirectoriesWithFixedModeAndOwner) {
    kelvane::testing::TempDir dir;
    auto file = dir.Write("Data.txt", "twelve bytes");
    fs::create_directory(dir.Path() / "sub");
    struct Case {
        fs::path path;
        FileKind kind;
        std::uint64_t size;
    };
    for (const auto& c : {Case{file, FileKind::Regular, 12}, Case{dir.Path() / "sub", FileKind::Directory, 0}}) {
        SCOPED_TRACE(c.path.string());
        auto meta = ReadFileMetadata(c.path);
        EXPECT_EQ(meta.kind, c.kind);
        EXPECT_EQ(meta.size, c.size);
        EXPECT_EQ(meta.permissions, 0755u);
        EXPECT_EQ(meta.userId, 0u);
        EXPECT_EQ(meta.groupId, 0u);
        EXPECT_EQ(meta.modifiedSeconds, CrtModified(c.path));
        EXPECT_TRUE(meta.linkTarget.empty());
    }
    EXPECT_EQ(UserName(0), "");
    EXPECT_EQ(GroupName(0), "");

    // One file under two spellings of its name is the same file; another file is not.
    auto upper = file.string();
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_TRUE(ReadFileMetadata(file).SameFileAs(ReadFileMetadata(upper)));
    EXPECT_FALSE(ReadFileMetadata(file).SameFileAs(ReadFileMetadata(dir.Path() / "sub")));

    EXPECT_THROW(ReadFileMetadata(dir.Path() / "missing"), fs::filesystem_error);
}
