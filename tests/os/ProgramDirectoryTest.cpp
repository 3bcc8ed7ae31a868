/*
 * Checks that the program path is absolute, names the running test executable and lies in the
 * reported program directory.
 */
#include "platform/os/ProgramDirectory.h"

#include <gtest/gtest.h>

TEST(ProgramDirectory, IsTheDirectoryOfTheRunningExecutable) {
    auto path = kelvane::os::ProgramPath();
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.stem(), "os_tests");
    EXPECT_EQ(kelvane::os::ProgramDirectory(), path.parent_path());
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}
