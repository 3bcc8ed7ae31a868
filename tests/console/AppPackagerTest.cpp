/*
 * Checks two rules of AppPackager on strings alone: which folder paths the forced strip keeps, and
 * which version texts may become part of a file name.
 */
#include <gtest/gtest.h>

#include "console/AppPackager.h"
#include "core/Errors.h"
#include "platform/tar/ByteStream.h"
#include "support/TempDir.h"

using kelvane::console::AppPackager;
using kelvane::console::CanStandInFileName;
using kelvane::testing::TempDir;
namespace paths = kelvane::console::paths;

TEST(AppPackagerRules, ForcedStripsAreSuffixesIgnoringCase) {
    // True means the path is kept. Only the end of the path counts, not a folder boundary:
    // my_node_modules/sqlite3 is stripped because it ends in node_modules/sqlite3, while
    // node_modules/@types/node is kept because more text follows.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"node_modules", true},
        {"node_modules/@types", false},
        {"NODE_MODULES/@Types", false},
        {"lib/node_modules/@types", false},
        {"my_node_modules/sqlite3", false},
        {"node_modules/sqlite3", false},
        {"node_modules/sqlite3x", true},
        {"node_modules/@vornsdk/dev-tools", false},
        {"node_modules/@vornsdk", true},
        {"node_modules/@vornsdk/other", true},
        {"node_modules/@types/node", true},
    };
    for (const auto& [path, kept] : cases) EXPECT_EQ(AppPackager::ForceStripFiles(path), kept) << path;
}

TEST(AppPackagerRules, VersionTextsThatCannotNameAFile) {
    for (const char* ok : {"1.0.0", "2.0", " 1. 2 .3", "+1.0"}) EXPECT_TRUE(CanStandInFileName(ok)) << ok;
    for (const char* bad : {"1.0.0\n", "1.0\t.0", "1/0", "1\\0", "1.0\x7f"})
        EXPECT_FALSE(CanStandInFileName(bad));
    // The length 6 is needed because a plain literal would end at the zero byte, leaving just 1.0,
    // which is acceptable.
    EXPECT_FALSE(CanStandInFileName(std::string("1.0\0.0", 6)));
}
