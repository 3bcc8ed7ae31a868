#include "platform/os/PathText.h"

#include <gtest/gtest.h>

#include <filesystem>

using kelvane::os::PathFromUtf8;
using kelvane::os::PathToUtf8;

// The system's own UTF-16 form, not the ANSI code page's reading of the bytes.
TEST(PathTextOnWindows, ConvertsBetweenUtf8AndTheSystemsUtf16) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    for (const auto& c :
         {Case{"C:\\Users\\José\\app", L"C:\\Users\\Jos\u00e9\\app"}, Case{"caf\xC3\xA9", L"caf\u00e9"},
          Case{"\xE4\xB8\xAD", L"\u4e2d"}, Case{"\xF0\x9F\x98\x80", L"\U0001F600"}, Case{"", L""}}) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(PathFromUtf8(c.utf8).native(), c.wide);
        EXPECT_EQ(PathToUtf8(std::filesystem::path(c.wide)), c.utf8);
    }
}
