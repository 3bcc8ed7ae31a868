#include "platform/text/LineText.h"

#include <gtest/gtest.h>

namespace kelvane::text {
namespace {

using namespace std::string_literals;

TEST(EscapeToOneLine, ShowsEveryControlAndBadByteAndCutsNothing) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text", "no such app: caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \\d",
         "no such app: caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \\d"},
        {"line ends", "a\r\nApp Push result: 0\nb", "a\\r\\nApp Push result: 0\\nb"},
        {"tab", "a\tb", "a\\tb"},
        {"NUL does not cut", "before\0after"s, "before\\0after"},
        {"other C0", "\x01\x07\x08\x0b\x0c\x1b[2J\x1b]0;title\x07\x1f",
         "\\x01\\x07\\x08\\x0b\\x0c\\x1b[2J\\x1b]0;title\\x07\\x1f"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"C1 controls",
         "\xC2\x80 \xC2\x85 \xC2\x9B"
         "31m \xC2\x9F \xC2\xA0",
         "\\u0080 \\u0085 \\u009b31m \\u009f \xC2\xA0"},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a\\u2028b\\u2029c"},
        {"stray continuation and lone lead bytes", "\x80 \xC3 \xFF", "\\x80 \\xc3 \\xff"},
        {"overlong form", "\xC0\x8A", "\\xc0\\x8a"},
        {"encoded surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"truncated at the end", "ok\xE2\x80", "ok\\xe2\\x80"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = EscapeToOneLine(c.text);
        EXPECT_EQ(shown, c.shown);
        // Escaped once is escaped for good: a second pass changes nothing.
        EXPECT_EQ(EscapeToOneLine(shown), shown);
    }
}

}  // namespace
}  // namespace kelvane::text
