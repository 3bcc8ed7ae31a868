#include "platform/json/JsonReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using kelvane::json::JsonException;
using kelvane::json::JsonReader;
using kelvane::json::JsonReaderOptions;
using kelvane::json::JsonTokenType;
using ::testing::HasSubstr;

namespace {

// Both are off by default, and the table of malformed documents expects the plain reader to refuse
// them.
const JsonReaderOptions kSettings{.AllowComments = true, .AllowTrailingCommas = true};

// Renders every token as "<kind>:<raw span>@<path>" so one string shows the whole stream.
std::string Tokens(std::string_view json, JsonReaderOptions options = {}) {
    // Exceptions from the reader are not caught here; the tests of refused input rely on them
    // passing through.
    JsonReader reader(json, options);
    std::string out;
    while (reader.Read()) {
        if (!out.empty()) out += ' ';
        // Names, strings and numbers get a letter, so the string "12" and the number 12 render
        // differently. Brackets stand for themselves.
        switch (reader.TokenType()) {
            case JsonTokenType::StartObject:
                out += '{';
                break;
            case JsonTokenType::EndObject:
                out += '}';
                break;
            case JsonTokenType::StartArray:
                out += '[';
                break;
            case JsonTokenType::EndArray:
                out += ']';
                break;
            case JsonTokenType::PropertyName:
                // The span is the raw source text: an escape such as \n shows up as a backslash
                // and a letter, not as a line break.
                out += "P:" + std::string(reader.ValueSpan());
                break;
            case JsonTokenType::String:
                out += "S:" + std::string(reader.ValueSpan());
                break;
            case JsonTokenType::Number:
                out += "N:" + std::string(reader.ValueSpan());
                break;
            default:
                // Takes the remaining literals, which are rendered as they are spelled: true,
                // false and null.
                out += reader.ValueSpan();
                break;
        }
        // The path is taken after the token was read. Both brackets of a container carry the
        // container's own path: {"a":[1]} gives "[@$.a N:1@$.a[0] ]@$.a" for its array.
        out += '@' + reader.CurrentPath();
    }
    return out;
}

// Depth 2 with square brackets gives "[[]]"; the innermost container is empty.
std::string Nested(int depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
}

// Depth 2 gives {"a":{"a":1}}. The number inside adds no level, so depth counts containers alone.
std::string NestedObjects(int depth) {
    std::string json;
    for (int i = 0; i < depth; ++i) json += "{\"a\":";
    json += "1";
    json += std::string(depth, '}');
    return json;
}

TEST(JsonReaderTest, TokenStreamsWithPaths) {
    struct Case {
        std::string json;
        std::string tokens;
    };
    // Besides ordinary nesting, these cover a leading UTF-8 byte order mark, which yields no
    // token, and names that do not fit the dot form: "b c" and the empty name appear as ['b c']
    // and [''].
    const Case cases[] = {
        {"null", "null@$"},
        {" \t\r\n 12 ", "N:12@$"},
        {"\xEF\xBB\xBF{}", "{@$ }@$"},
        {R"({"a":[1,{"b c":true}],"d":"x\ny"})",
         R"({@$ P:a@$.a [@$.a N:1@$.a[0] {@$.a[1] P:b c@$.a[1]['b c'] true@$.a[1]['b c'] }@$.a[1] ]@$.a P:d@$.d S:x\ny@$.d }@$)"},
        {"[-0.5e+3,0,-1E-2,[]]", "[@$ N:-0.5e+3@$[0] N:0@$[1] N:-1E-2@$[2] [@$[3] ]@$[3] ]@$"},
        {R"({"":false})", "{@$ P:@$[''] false@$[''] }@$"},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokens(c.json), c.tokens) << c.json;
}

TEST(JsonReaderTest, StringsGiveUnescapedTextAndRawBytes) {
    struct Case {
        std::string json;
        std::string text;
        bool escaped;
    };
    const Case cases[] = {
        {R"("plain")", "plain", false},
        {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t", true},
        {R"("\u00e9\u00C9")", "\xC3\xA9\xC3\x89", true},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", true},
        {"\"\xC3\xA9\xF0\x9F\x98\x80\"", "\xC3\xA9\xF0\x9F\x98\x80", false},
        {R"("\u0000")", std::string(1, '\0'), true},
    };
    for (const auto& c : cases) {
        JsonReader reader(c.json);
        ASSERT_TRUE(reader.Read()) << c.json;
        EXPECT_EQ(reader.GetString(), c.text) << c.json;
        // The span leaves out the two quotes: the 7 bytes of "plain" in its quotes give 5,
        // starting at offset 1.
        EXPECT_EQ(reader.ValueSpan(), std::string_view(c.json).substr(1, c.json.size() - 2)) << c.json;
        EXPECT_EQ(reader.ValueIsEscaped(), c.escaped) << c.json;
        EXPECT_FALSE(reader.Read());
    }
}

// The byte sequences refused as UTF-8 differ in kind: C3 followed by '(' lacks its continuation
// byte, ED A0 80 encodes a surrogate, and C0 AF is an overlong form of '/'.
TEST(JsonReaderTest, MalformedDocumentsNameProblemPathLineAndByte) {
    struct Case {
        std::string json;
        std::string message;  // the whole message, location included
    };
    const Case cases[] = {
        {"", "The document is empty (path $, line 1, byte 1)"},
        {"  \n ", "The document is empty (path $, line 2, byte 2)"},
        {"{} x", "Unexpected 'x' after the end of the JSON value (path $, line 1, byte 4)"},
        {"{}{}", "Unexpected '{' after the end of the JSON value (path $, line 1, byte 3)"},
        {"[1,]", "A trailing comma before ']' is not allowed (path $[0], line 1, byte 4)"},
        {"{\"a\":1,}", "A trailing comma before '}' is not allowed (path $.a, line 1, byte 8)"},
        {"{\n  \"a\": 1 // note\n}", "Comments are not allowed (path $.a, line 2, byte 10)"},
        {"/* c */ {}", "Comments are not allowed (path $, line 1, byte 1)"},
        {"{\"a\" 1}", "Expected ':' after a property name, found '1' (path $.a, line 1, byte 6)"},
        {"{\"a\":1 \"b\":2}",
         "Expected ',' or '}' after a property value, found '\"' (path $.a, line 1, byte 8)"},
        {"[1 2]", "Expected ',' or ']' after an array element, found '2' (path $[0], line 1, byte 4)"},
        {"{a:1}", "Expected a property name in double quotes, found 'a' (path $, line 1, byte 2)"},
        {"['a']", "Unexpected '''; expected a JSON value (path $[0], line 1, byte 2)"},
        {"{\"a\":[1,\n  {\"b\": tru}]}", "Invalid literal; expected 'true' (path $.a[1].b, line 2, byte 9)"},
        {"nulls", "Invalid literal; expected 'null' (path $, line 1, byte 1)"},
        {"\"abc", "Unexpected end of the document inside a string (path $, line 1, byte 5)"},
        {"\"a\tb\"", "Unescaped control character byte 0x09 in a string (path $, line 1, byte 3)"},
        {"\"\\x\"", "Invalid escape sequence '\\' followed by 'x' (path $, line 1, byte 2)"},
        {"\"\\u12g4\"", "Invalid \\u escape: expected four hexadecimal digits (path $, line 1, byte 2)"},
        {"\"\\ud800x\"",
         "Invalid \\u escape: a high surrogate without its low surrogate (path $, line 1, byte 2)"},
        {"\"\\udc00\"", "Invalid \\u escape: a lone low surrogate (path $, line 1, byte 2)"},
        {"\"\xC3(\"", "Invalid UTF-8 in a string (path $, line 1, byte 2)"},
        {"\"\xED\xA0\x80\"", "Invalid UTF-8 in a string (path $, line 1, byte 2)"},
        {"\"\xC0\xAF\"", "Invalid UTF-8 in a string (path $, line 1, byte 2)"},
        {"01", "Invalid number: unexpected '1' (path $, line 1, byte 2)"},
        {"1.", "Invalid number: expected a digit (path $, line 1, byte 3)"},
        {"-", "Invalid number: expected a digit (path $, line 1, byte 2)"},
        {"1e+", "Invalid number: expected a digit (path $, line 1, byte 4)"},
        {"+1", "Unexpected '+'; expected a JSON value (path $, line 1, byte 1)"},
        {".5", "Unexpected '.'; expected a JSON value (path $, line 1, byte 1)"},
        {"NaN", "Unexpected 'N'; expected a JSON value (path $, line 1, byte 1)"},
        {"[", "Unexpected end of the document; expected a value or ']' (path $, line 1, byte 2)"},
        {"{\"a\":", "Unexpected end of the document; expected a value (path $.a, line 1, byte 6)"},
        {"{\"a\":{}", "Unexpected end of the document; expected ',' or '}' (path $.a, line 1, byte 8)"},
    };
    for (const auto& c : cases) {
        try {
            JsonReader reader(c.json);
            // Reads to the end because an error may follow valid tokens: in "{} x" it comes only
            // after the object has been closed.
            while (reader.Read()) {
            }
            ADD_FAILURE() << "no error for " << c.json;
        } catch (const JsonException& error) {
            EXPECT_EQ(error.what(), c.message) << c.json;
            ASSERT_TRUE(error.Location().has_value());
        }
    }
}

TEST(JsonReaderTest, SettingsModeAllowsCommentsAndTrailingCommas) {
    // Puts comments before, inside, between and after the values, and trailing commas in an array,
    // a nested object and the outer object.
    const std::string json =
        "// settings\n{ /* a */ \"a\": [1, 2, ], // b\n \"b\": {\"c\": null,},\n}\n/* end */";
    EXPECT_EQ(Tokens(json, kSettings),
              "{@$ P:a@$.a [@$.a N:1@$.a[0] N:2@$.a[1] ]@$.a P:b@$.b {@$.b P:c@$.b.c null@$.b.c }@$.b }@$");
    // Still one comma at most, and a comment must end.
    EXPECT_THROW(Tokens("[1,,]", kSettings), JsonException);
    // A trailing comma needs an element before it, so an empty container may not hold one.
    EXPECT_THROW(Tokens("[,]", kSettings), JsonException);
    EXPECT_THROW(Tokens("{,}", kSettings), JsonException);
    // The object is already complete here, so the error appears only because Tokens keeps reading
    // to the end of the text.
    EXPECT_THROW(Tokens("{} /* open", kSettings), JsonException);
    EXPECT_THROW(Tokens("{} /", kSettings), JsonException);
}

TEST(JsonReaderTest, DepthLimit) {
    struct Case {
        std::string json;
        std::size_t maxDepth;
        bool ok;
    };
    // The limit is inclusive: 64 levels pass with a maximum of 64 and the 65th is refused, for
    // arrays and objects alike.
    const Case cases[] = {
        {Nested(64, '[', ']'), 64, true}, {Nested(65, '[', ']'), 64, false}, {NestedObjects(64), 64, true},
        {NestedObjects(65), 64, false},   {Nested(3, '[', ']'), 2, false},   {Nested(2, '[', ']'), 2, true},
    };
    for (const auto& c : cases) {
        JsonReaderOptions options;
        options.MaxDepth = c.maxDepth;
        if (c.ok) {
            EXPECT_NO_THROW(Tokens(c.json, options)) << c.json;
        } else {
            try {
                Tokens(c.json, options);
                ADD_FAILURE() << c.json;
            } catch (const JsonException& error) {
                // Compares only a part because the message goes on with the location.
                EXPECT_THAT(error.what(), HasSubstr("The nesting depth exceeds the maximum of " +
                                                    std::to_string(c.maxDepth)));
            }
        }
    }
}

TEST(JsonReaderTest, TypedGetters) {
    struct IntCase {
        std::string json;
        bool ok;
        std::int32_t value;
    };
    // The spelling counts as well as the value: 1.0 and 1e2 are whole numbers but are refused as
    // integers, and the string "1" is not converted. The smallest value is written as a
    // subtraction because 2147483648 alone does not fit an int.
    const IntCase ints[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"1.0", false, 0},
        {"1e2", false, 0},
        {"\"1\"", false, 0},
        {"null", false, 0},
        {"true", false, 0},
    };
    for (const auto& c : ints) {
        JsonReader reader(c.json);
        // A new reader stands on no token yet, so one Read has to come before the getter.
        reader.Read();
        if (c.ok) {
            EXPECT_EQ(reader.GetInt32(), c.value) << c.json;
        } else {
            EXPECT_THROW(reader.GetInt32(), JsonException) << c.json;
        }
    }

    struct DoubleCase {
        std::string json;
        bool ok;
        double value;
    };
    // Too small and too large are treated differently: 1e-400 becomes 0, while 1e400 is refused. A
    // zero mantissa stays zero whatever its exponent, and the long row of digits exceeds the range
    // of a double, about 1.8e308, without any exponent.
    const DoubleCase doubles[] = {
        {"1.5", true, 1.5},
        {"-2e3", true, -2000},
        {"1e-400", true, 0},
        {"0.0000e999", true, 0},
        {"1e400", false, 0},
        {"-1e400", false, 0},
        {"100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000"
         "00000000000000000000000000000000000000000000",
         false, 0},
        {"\"1.5\"", false, 0},
    };
    for (const auto& c : doubles) {
        JsonReader reader(c.json);
        reader.Read();
        if (c.ok) {
            // Exact comparison is sound here because 1.5, -2000 and 0 have exact binary forms.
            EXPECT_EQ(reader.GetDouble(), c.value) << c.json;
        } else {
            EXPECT_THROW(reader.GetDouble(), JsonException) << c.json;
        }
    }

    JsonReader reader(R"({"flag":1})");
    // Three reads pass the opening brace and the name "flag" and stop on the number, which starts
    // at byte 9, the position the message must give.
    reader.Read();
    reader.Read();
    reader.Read();
    try {
        reader.GetBoolean();
        ADD_FAILURE();
    } catch (const JsonException& error) {
        // Both sides are C strings, so STREQ is needed to compare their text instead of their
        // addresses.
        EXPECT_STREQ(error.what(), "Expected a boolean, found a number (path $.flag, line 1, byte 9)");
    }
}

TEST(JsonReaderTest, SkipPassesOverWholeValues) {
    JsonReader reader(R"({"skip":{"x":[1,[2,{"y":3}]]},"next":[[]],"last":4})");
    reader.Read();
    reader.Read();  // "skip"
    reader.Skip();  // from the property name
    EXPECT_EQ(reader.TokenType(), JsonTokenType::EndObject);
    reader.Read();
    EXPECT_EQ(reader.GetString(), "next");
    reader.Read();
    reader.Skip();  // from the start of the array
    EXPECT_EQ(reader.TokenType(), JsonTokenType::EndArray);
    EXPECT_EQ(reader.CurrentPath(), "$.next");
    reader.Read();
    reader.Skip();  // a scalar: only its value
    EXPECT_EQ(reader.TokenType(), JsonTokenType::Number);
    EXPECT_EQ(reader.GetInt32(), 4);

    // A skipped value must still be well formed, but what its escapes mean is not checked.
    struct Case {
        std::string json;
        bool wellFormed;
    };
    const Case cases[] = {
        {R"({"skip":[1,}]})", false},
        {R"({"skip":"\ud800"})", true},
        {R"({"skip":"\udc00\ud800x"})", true},
        {R"({"skip":["\ud800\u0041",{"\udfff":"\ud800\ud800"}]})", true},
        {R"({"skip":"\ud800\u12g4"})", false},
        {R"({"skip":"\ud80"})", false},
        {R"({"skip":"\x"})", false},
        {"{\"skip\":\"a\tb\"}", false},
        {"{\"skip\":\"\xC3(\"}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        JsonReader reader(c.json);
        reader.Read();
        reader.Read();
        if (!c.wellFormed) {
            EXPECT_THROW(reader.Skip(), JsonException);
            continue;
        }
        reader.Skip();
        EXPECT_TRUE(reader.Read());
        EXPECT_EQ(reader.TokenType(), JsonTokenType::EndObject);
        EXPECT_FALSE(reader.Read());
    }
    // Outside a skip the same escape is still refused.
    JsonReader kept(R"({"kept":"\ud800"})");
    kept.Read();
    kept.Read();
    EXPECT_THROW(kept.Read(), JsonException);
}

}  // namespace
