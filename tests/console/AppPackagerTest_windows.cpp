#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/AppPackager.h"

namespace paths = kelvane::console::paths;

// The Windows build joins with a backslash, takes a slash as a separator too, and lets a path that
// starts with a drive letter or a separator replace the first when combining.
TEST(AppPackagerPaths, JoinAndCombineWithBackslashes) {
    struct Case {
        std::string first, second, joined, combined;
    };
    const std::vector<Case> cases = {
        {"C:\\app", "lib", "C:\\app\\lib", "C:\\app\\lib"},
        {"C:\\app\\", "lib", "C:\\app\\lib", "C:\\app\\lib"},
        {"C:\\app/", "lib", "C:\\app/lib", "C:\\app/lib"},
        {"C:\\app", "\\lib", "C:\\app\\lib", "\\lib"},
        {"C:\\app", "/lib", "C:\\app/lib", "/lib"},
        {"C:\\app", "D:\\lib", "C:\\app\\D:\\lib", "D:\\lib"},
        {"C:\\app", "d:lib", "C:\\app\\d:lib", "d:lib"},
        {"", "lib", "lib", "lib"},
        {"C:\\app", "", "C:\\app", "C:\\app"},
        {"app", "..\\lib", "app\\..\\lib", "app\\..\\lib"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths::Join(c.first, c.second), c.joined) << c.first << " + " << c.second;
        EXPECT_EQ(paths::Combine(c.first, c.second), c.combined) << c.first << " + " << c.second;
    }
}

// Trailing separators go, but a drive's root keeps its own: "C:" names the drive's current
// directory.
TEST(AppPackagerPaths, FullPathKeepsTheRootOfADrive) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\", "C:\\"},
        {"c:\\", "c:\\"},
        {"C:\\app\\..\\", "C:\\"},
        {"C:\\app\\", "C:\\app"},
        {"C:\\app\\lib\\", "C:\\app\\lib"},
    };
    for (const auto& [path, full] : cases) EXPECT_EQ(paths::FullPath(path), full) << path;
}
