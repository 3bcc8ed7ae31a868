/*
 * Checks how log entries become text. FormatMessageTemplate fills placeholders from a list of
 * LogValues by position, and LogState keeps the same values under their placeholder names, along
 * with the template. A LogState built from a lone std::string takes it literally.
 * DescribeException, which turns a chain of nested exceptions into one text, is tested here as
 * well.
 */
#include "platform/logging/ExceptionText.h"
#include "platform/logging/LogState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace kelvane::logging {

struct Version3 {
    int a, b, c;
};
// Lets a LogValue hold a Version3. It sits in the same namespace as the type so that
// argument-dependent lookup can find it from code that was included earlier.
std::string FormatLogValue(const Version3& v, std::string_view) {
    return std::to_string(v.a) + "." + std::to_string(v.b) + "." + std::to_string(v.c);
}

namespace {

struct TemplateCase {
    const char* name;
    std::string_view tmpl;
    std::vector<LogValue> values;
    std::string expected;
};

TEST(MessageTemplateTest, FormatsValuesCultureInvariantly) {
    // A placeholder without a value prints "(null)", just like an empty optional or a null
    // pointer. F1 and F2 fix the number of decimals, so 1234.56 becomes 1234.6 and the integer 7
    // becomes 7.00. A positive width pads on the left, so {A,4} turns 7 into three spaces and a 7;
    // a negative width pads on the right.
    const std::vector<TemplateCase> cases = {
        {"named placeholders by position",
         "Initializing {Application} ({Environment})...",
         {"app/1.0", "Production"},
         "Initializing app/1.0 (Production)..."},
        {"absent text", "Switch: {InvariantGlobalization}.", {std::optional<bool>{}}, "Switch: (null)."},
        {"null text pointer", "{A}", {static_cast<const char*>(nullptr)}, "(null)"},
        {"missing value", "{Count}/{Total}", {3}, "3/(null)"},
        {"booleans", "{A} {B}", {true, false}, "True False"},
        {"integers",
         "{A} {B} {C}",
         {-12, std::uint64_t{18446744073709551615u}, std::int64_t{0}},
         "-12 18446744073709551615 0"},
        {"fixed one and two decimals", "{A:F1} MiB {B:F2}%", {1234.56, 0.005}, "1234.6 MiB 0.01%"},
        {"fixed on an integer", "{A:F2}", {7}, "7.00"},
        {"shortest round trip", "{A} {B} {C}", {0.1, 1.0, 1e20}, "0.1 1 1E+20"},
        {"not a number",
         "{A} {B}",
         {std::nan(""), -std::numeric_limits<double>::infinity()},
         "NaN -Infinity"},
        {"escaped braces", "{{literal}} {A} }}", {5}, "{literal} 5 }"},
        {"alignment", "[{A,4}][{B,-4}]", {7, "ab"}, "[   7][ab  ]"},
        {"custom formattable type",
         "Runtime version {Version}",
         {Version3{8, 0, 11}},
         "Runtime version 8.0.11"},
        {"quotes kept", "Framework \"{Framework}\"", {"x"}, "Framework \"x\""},
        {"unclosed brace is literal", "a {b", {}, "a {b"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatMessageTemplate(c.tmpl, c.values), c.expected) << c.name;
}

TEST(MessageTemplateTest, KeepsValuesUnderTheirNamesAndTheTemplateLast) {
    LogState state("{Count}/{Total} tasks still pending.", {1, 2});
    const auto& props = state.Properties();
    // Two values plus the unfilled template, which is stored under the key {OriginalFormat}.
    ASSERT_EQ(props.size(), 3u);
    EXPECT_EQ(props[0].first, "Count");
    EXPECT_EQ(props[0].second.Format(), "1");
    EXPECT_EQ(props[1].first, "Total");
    EXPECT_EQ(props[2].first, "{OriginalFormat}");
    EXPECT_EQ(props[2].second.Format(), "{Count}/{Total} tasks still pending.");
    ASSERT_NE(state.Find("Total"), nullptr);
    EXPECT_EQ(state.Find("Total")->Format(), "2");
    // Lookup by name is case-sensitive.
    EXPECT_EQ(state.Find("total"), nullptr);
    EXPECT_EQ(state.ToString(), "1/2 tasks still pending.");
}

TEST(MessageTemplateTest, PlainTextIsNotReadAsATemplate) {
    LogState state(std::string("WhenAll {x}"));
    EXPECT_EQ(state.ToString(), "WhenAll {x}");
    // One property and not two, because {x} does not become a named value.
    EXPECT_EQ(state.Properties().size(), 1u);
}

TEST(ExceptionTextTest, NamesTypeMessageAndNestedErrors) {
    // A null pointer gives empty text, so callers need no check of their own.
    EXPECT_EQ(DescribeException(nullptr), "");
    try {
        try {
            throw std::out_of_range("inner");
        } catch (...) {
            // Attaches the exception being handled, so it has to be called inside the catch block.
            // The description then starts with the outer error and puts the inner one on a new
            // line after an arrow.
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (...) {
        EXPECT_EQ(DescribeException(std::current_exception()),
                  "std::runtime_error: outer\n ---> std::out_of_range: inner");
    }
}

}  // namespace
}  // namespace kelvane::logging
