#include <winsock2.h>

#include <windows.h>

#include "platform/os/EnvironmentVariables.h"

#include <gtest/gtest.h>

using kelvane::os::EnvironmentVariable;

// Values come from the system's UTF-16 block, whatever the ANSI code page could hold.
TEST(EnvironmentVariableOnWindows, ReadsValuesAsUtf8) {
    std::wstring longValue(1000, L'\u00e9');
    struct Case {
        const wchar_t* value;
        std::optional<std::string> expected;
    };
    std::string longUtf8;
    for (int i = 0; i < 1000; ++i) longUtf8 += "é";
    for (const auto& c : {Case{L"C:\\Users\\Jos\u00e9", "C:\\Users\\José"}, Case{L"\u4e2d\u6587", "中文"},
                          Case{longValue.c_str(), longUtf8}, Case{nullptr, std::nullopt}}) {
        ASSERT_TRUE(SetEnvironmentVariableW(L"KELVANE_TEST_VALUE", c.value) || c.value == nullptr);
        EXPECT_EQ(EnvironmentVariable("KELVANE_TEST_VALUE"), c.expected);
    }
    // Names are found in any letter case, as everywhere on Windows.
    SetEnvironmentVariableW(L"KELVANE_TEST_VALUE", L"x");
    EXPECT_EQ(EnvironmentVariable("kelvane_test_value"), "x");
    SetEnvironmentVariableW(L"KELVANE_TEST_VALUE", nullptr);
}
