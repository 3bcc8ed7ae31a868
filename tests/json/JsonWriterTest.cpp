/*
 * Compares the exact text that JsonWriter produces, and reads strings and doubles back through
 * JsonReader to show that both sides agree. Each document gets its own writer, and the reader is
 * advanced with one Read() before its value is taken.
 */
#include "platform/json/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/JsonException.h"
#include "platform/json/JsonReader.h"

using kelvane::json::JsonException;
using kelvane::json::JsonReader;
using kelvane::json::JsonWriter;

namespace {

std::string Written(std::string_view text) {
    JsonWriter writer;
    writer.WriteStringValue(text);
    return writer.TakeText();
}

TEST(JsonWriterTest, EscapesTexts) {
    struct Case {
        // Not a C string, because the control-character case starts with a NUL byte and gives its
        // length, 4, to keep it.
        std::string text;
        std::string json;
    };
    // The output is plain ASCII. Code points above U+FFFF need a surrogate pair: for U+1F600,
    // 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200
    // give DE00. A byte that is not valid UTF-8 turns into U+FFFD.
    const Case cases[] = {
        {"plain text 123 ~!@#$%^*()_-=[]{}|;:,./?", "\"plain text 123 ~!@#$%^*()_-=[]{}|;:,./?\""},
        {"\"&'+<>`", R"("\u0022\u0026\u0027\u002B\u003C\u003E\u0060")"},
        {"a\\b", R"("a\\b")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1F\x7F", 4), R"("\u0000\u0001\u001F\u007F")"},
        {"caf\xC3\xA9", R"("caf\u00E9")"},
        {"\xE2\x82\xAC", R"("\u20AC")"},
        {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
        {"\xFF", R"("\uFFFD")"},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written(c.text), c.json) << c.json;
        // Whatever the writer escapes, the reader gives back (invalid input aside).
        if (c.text != "\xFF") {
            JsonReader reader(c.json);
            reader.Read();
            EXPECT_EQ(reader.GetString(), c.text) << c.json;
        }
    }
}

TEST(JsonWriterTest, WritesCompactStructures) {
    JsonWriter writer;
    writer.WriteStartObject();
    writer.WritePropertyName("a<b");
    writer.WriteStartArray();
    writer.WriteNumberValue(std::int64_t{-3});
    writer.WriteNumberValue(0.5);
    writer.WriteNumberValue(1e21);
    writer.WriteNumberValue(2.0);
    writer.WriteStartObject();
    writer.WriteEndObject();
    writer.WriteStartArray();
    writer.WriteEndArray();
    writer.WriteNullValue();
    writer.WriteEndArray();
    // The name is passed without quotes; the writer still adds them, and the colon.
    writer.WriteEncodedPropertyName("b");
    writer.WriteBooleanValue(true);
    writer.WritePropertyName("c");
    writer.WriteBooleanValue(false);
    writer.WriteEndObject();
    EXPECT_EQ(writer.Text(), R"({"a\u003Cb":[-3,0.5,1e+21,2,{},[],null],"b":true,"c":false})");
}

TEST(JsonWriterTest, DoublesRoundTripAndNonFiniteFails) {
    // Compared with exact equality, so the digits written must identify each double without loss.
    for (const double value : {0.1, 1.0 / 3.0, -1e-300, 1.7976931348623157e308, 123456789.0}) {
        JsonWriter writer;
        writer.WriteNumberValue(value);
        JsonReader reader(writer.Text());
        reader.Read();
        EXPECT_EQ(reader.GetDouble(), value) << writer.Text();
    }
    // JSON has no notation for NaN or infinity, so the writer must throw instead of writing
    // invalid text.
    for (const double value : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        JsonWriter writer;
        EXPECT_THROW(writer.WriteNumberValue(value), JsonException);
    }
}

}  // namespace
