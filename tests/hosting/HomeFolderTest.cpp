/*
 * Checks that the current folders include a home directory only if the one named by the
 * environment is usable, and that the other two folders do not depend on it.
 */
#include "hosting/VornConfigurationExtensions.h"

#include "platform/os/UserProfile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvane::hosting {
namespace {

// The home directory comes from HOME on Linux and from USERPROFILE, the profile folder, on Windows.
TEST(VornConfigurationExtensionsTest, CurrentFoldersSkipAHomeThatCannotBeRead) {
    testing::TempDir dir;
    auto file = dir.Write("plain-file", "x");
    const char* saved = std::getenv(os::HomeVariable());
    // Copied at once, because setenv may invalidate the pointer from getenv.
    std::string savedHome = saved ? saved : "";
    struct Case {
        std::string home;
        bool known;
    };
    // A path below a plain file and a path that does not exist fail for different reasons; both
    // must leave the home empty.
    for (const auto& c : {Case{dir.Path().string(), true}, Case{(file / "home").string(), false},
                          Case{(dir.Path() / "missing").string(), false}}) {
        setenv(os::HomeVariable(), c.home.c_str(), 1);
        auto folders = VornAppSettingsFolders::Current();
        EXPECT_EQ(folders.HomeDirectory.has_value(), c.known) << c.home;
        EXPECT_FALSE(folders.ProgramDirectory.empty());
        EXPECT_EQ(folders.WorkingDirectory, std::filesystem::current_path().string());
    }
    if (saved)
        setenv(os::HomeVariable(), savedHome.c_str(), 1);
    else
        unsetenv(os::HomeVariable());
}

}  // namespace
}  // namespace kelvane::hosting
