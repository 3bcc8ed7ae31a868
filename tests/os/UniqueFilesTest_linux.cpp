#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/os/UniqueFiles.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

// The working directory is the user's alone; the package file is made like any new file.
TEST(UniqueFilesOnLinux, ModesOfWhatIsMade) {
    kelvane::testing::TempDir dir;
    mode_t previous = umask(022);
    auto directory = kelvane::os::CreatePrivateDirectory(dir.Path() / "work-");
    auto file = kelvane::os::CreateUniqueFile(dir.Path() / "app.pkg.");
    umask(previous);
    ASSERT_TRUE(directory);
    struct stat st {};
    ASSERT_EQ(lstat(directory->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}
