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
        {"bidirectional controls",
         "file \xE2\x80\xAEgpj.exe \xE2\x80\x8F \xE2\x81\xA6x\xE2\x81\xA9 \xD8\x9C",
         "file \\u202egpj.exe \\u200f \\u2066x\\u2069 \\u061c"},
        {"zero-width characters, soft hyphen, byte-order mark, grapheme joiner",
         "a\xE2\x80\x8B" "b\xE2\x80\x8C" "c\xE2\x80\x8D" "d\xE2\x81\xA0" "e\xC2\xAD" "f\xEF\xBB\xBF" "g\xCD\x8F" "h",
         "a\\u200bb\\u200cc\\u200dd\\u2060e\\u00adf\\ufeffg\\u034fh"},
        {"tag characters and variation selectors",
         "x\xF3\xA0\x80\x81\xF3\xA0\x81\x81 y\xEF\xB8\x8F z\xF3\xA0\x84\x80",
         "x\\U000e0001\\U000e0041 y\\ufe0f z\\U000e0100"},
        {"visible neighbours stay", "\xE2\x80\x90 \xE2\x80\x94 \xCC\x81 \xE3\x80\x82 \xEF\xBD\x8C",
         "\xE2\x80\x90 \xE2\x80\x94 \xCC\x81 \xE3\x80\x82 \xEF\xBD\x8C"},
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
