/*
 * Checks the same rule through USERPROFILE by name: an unusable profile folder gives no home
 * directory, while the program and working folders are still reported.
 */
#include "hosting/VornConfigurationExtensions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace kelvane::hosting {
namespace {

// On Windows the home directory is the user profile folder.
TEST(VornConfigurationExtensionsTest, CurrentFoldersSkipAProfileFolderThatCannotBeRead) {
    testing::TempDir dir;
    auto file = dir.Write("plain-file", "x");
    const char* saved = std::getenv("USERPROFILE");
    std::string savedProfile = saved ? saved : "";
    struct Case {
        std::string home;
        bool known;
    };
    for (const auto& c : {Case{dir.Path().string(), true}, Case{(file / "home").string(), false},
                          Case{(dir.Path() / "missing").string(), false}}) {
        setenv("USERPROFILE", c.home.c_str(), 1);
        auto folders = VornAppSettingsFolders::Current();
        // EXPECT rather than ASSERT lets the test go on after a mismatch and reach the code that
        // restores the variable.
        EXPECT_EQ(folders.HomeDirectory.has_value(), c.known) << c.home;
        EXPECT_FALSE(folders.ProgramDirectory.empty());
        EXPECT_EQ(folders.WorkingDirectory, std::filesystem::current_path().string());
    }
    // A variable that was unset is removed again, not left empty, so later tests in this process
    // see the same environment.
    if (saved)
        setenv("USERPROFILE", savedProfile.c_str(), 1);
    else
        unsetenv("USERPROFILE");
}

}  // namespace
}  // namespace kelvane::hosting
