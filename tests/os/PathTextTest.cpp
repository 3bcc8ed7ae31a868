/*
 * Checks that UTF-8 names survive the way to the file system and back. Files are created, read and
 * listed through the path helpers, and a failed open must report its cause in errno.
 */
#include "platform/os/PathText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using kelvane::os::OpenFile;
using kelvane::os::PathFromUtf8;
using kelvane::os::PathToUtf8;

// A UTF-8 name becomes the file the system lists under that name, and reads back as the same bytes.
TEST(PathText, NonAsciiNamesRoundTripThroughTheFileSystem) {
    kelvane::testing::TempDir dir;
    // The last name holds U+1F600, which takes four bytes in UTF-8 and a surrogate pair in UTF-16.
    const std::set<std::string> names = {"café", "naïve.js", "日本語.txt", "with blank",
                                         "smile-\xF0\x9F\x98\x80"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        auto path = dir.Path() / PathFromUtf8(name);
        EXPECT_EQ(PathToUtf8(path.filename()), name);
        std::FILE* file = OpenFile(path, "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(name.c_str(), file);
        std::fclose(file);
        std::ifstream in(PathFromUtf8(PathToUtf8(path)), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, name);
    }
    std::set<std::string> listed;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        listed.insert(PathToUtf8(entry.path().filename()));
    // Catches names that open fine but are stored differently.
    EXPECT_EQ(listed, names);

    // Cleared first, so that ENOENT must come from this call.
    errno = 0;
    EXPECT_EQ(OpenFile(dir.Path() / PathFromUtf8("missing-é"), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}
