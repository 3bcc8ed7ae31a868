/*
 * Checks which texts the identifier converters accept, what they write back and how they fail. The
 * JSON cases run through ReadAs, which turns either a result or a FormatError into one string, so
 * good and bad input can share a table. A further test hands ReadVornGuid the same kind of text
 * cut into pieces, where the length limit comes into play. The last test covers the converter that
 * works on std::any and reports failure with a different exception type.
 */
#include "core/JsonVornGuidConverter.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/VornGuidConverter.h"
#include "core/VornGuidKinds.h"

namespace {

using kelvane::core::ChannelGuid;
using kelvane::core::FormatError;
using kelvane::core::JsonVornGuidConverter;
using kelvane::core::UserGuid;
using kelvane::core::VornGuidConverter;
using kelvane::json::JsonReader;
using kelvane::json::JsonWriter;

constexpr const char* kCanonical = "0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e";

// The identifier a JSON value reads as, or the converter's error message.
std::string ReadAs(const std::string& json) {
    JsonReader reader(json);
    // The reader is moved onto its first token before the converter gets it. Exceptions other than
    // FormatError are not caught here and fail the test.
    reader.Read();
    try {
        return JsonVornGuidConverter<UserGuid>{}.Read(reader).ToString();
    } catch (const FormatError& error) {
        return std::string("error: ") + error.what();
    }
}

TEST(JsonVornGuidConverterTest, IdentifierForms) {
    struct Case {
        std::string json;
        std::string result;
    };
    // The two messages separate the failures: a token that is not a string gives "VornGuid: Wrong
    // Type", a string that does not parse gives "Guid: bad decode". The 22-character form is
    // base64 of the 16 bytes; its first four characters, AZLx, decode to 01 92 f1, the start of
    // kCanonical.
    const Case cases[] = {
        {"\"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e\"", kCanonical},
        {"\"0192F1E4-8A3B-7C01-9D2E-4F5A6B7C8D9E\"", kCanonical},
        {"\"{0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e}\"", kCanonical},
        {"\"(0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e)\"", kCanonical},
        {"\"AZLx5Io7fAGdLk9aa3yNng\"", kCanonical},
        {"\"  0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e\"", kCanonical},
        {"\"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9ez\"", kCanonical},  // after 36 bytes: not looked at
        {"\"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e \"", kCanonical},
        {"\"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e\\n\"", kCanonical},  // an escape after 36 bytes
        {"\"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9ea\"", "error: Guid: bad decode"},
        {"\"\\u0030192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e\"", "error: Guid: bad decode"},  // escaped digit
        {"\"0192f1e48a3b7c019d2e4f5a6b7c8d9e\"", "error: Guid: bad decode"},
        {"\"\"", "error: Guid: bad decode"},
        {"\"{0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e)\"", "error: Guid: bad decode"},
        {"\"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9\\u00e9\"", "error: Guid: bad decode"},
        {"null", "error: VornGuid: Wrong Type"},
        {"12", "error: VornGuid: Wrong Type"},
        {"true", "error: VornGuid: Wrong Type"},
        {"{}", "error: VornGuid: Wrong Type"},
        {"[]", "error: VornGuid: Wrong Type"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadAs(c.json), c.result) << c.json;
}

TEST(JsonVornGuidConverterTest, WritesCanonicalTextAnyKind) {
    const ChannelGuid channel = ChannelGuid::Parse("AZLx5Io7fAGdLk9aa3yNng");  // tag 1 in a channel list
    JsonWriter writer;
    writer.WriteStartArray();
    JsonVornGuidConverter<ChannelGuid>{}.Write(writer, channel);
    // A default identifier is written as a string of zeros, not as a JSON null.
    JsonVornGuidConverter<ChannelGuid>{}.Write(writer, ChannelGuid{});
    writer.WriteEndArray();
    EXPECT_EQ(writer.Text(),
              std::string("[\"") + kCanonical + "\",\"00000000-0000-0000-0000-000000000000\"]");
}

TEST(JsonVornGuidConverterTest, ValuesInSeveralRanges) {
    using Base = kelvane::core::JsonVornGuidConverterBase;
    const auto read = [](const std::vector<std::string>& parts) {
        // The views borrow from parts, which has to stay alive until ReadVornGuid returns.
        std::vector<std::string_view> ranges(parts.begin(), parts.end());
        try {
            return Base::ReadVornGuid(ranges).ToString();
        } catch (const FormatError& error) {
            return std::string("error: ") + error.what();
        }
    };
    const std::string id = kCanonical;
    EXPECT_EQ(read({id.substr(0, 10), id.substr(10)}), kCanonical);
    // 64 bytes in pieces: joined as they are, the hyphenated form ignores the tail.
    EXPECT_EQ(read({id, std::string(27, 'z'), "z"}), kCanonical);
    // Longer: leading JSON white space skipped across the pieces, then at most 1024 bytes.
    EXPECT_EQ(read({std::string(1000, ' '), std::string(1000, '\t') + id}), kCanonical);
    // With the 70 blanks skipped, 36 + 988 = 1024 bytes remain, which just fits; the next case has
    // one blank more and is refused.
    EXPECT_EQ(read({std::string(70, ' '), id + std::string(1024 - 36, ' ')}), kCanonical);
    EXPECT_EQ(read({std::string(70, ' '), id + std::string(1025 - 36, ' ')}), "error: VornGuid: bad decode");
    // Skipping consumes all 80 blanks, so the error is the one for empty text and not the one for
    // excess length.
    EXPECT_EQ(read({std::string(40, ' '), std::string(40, ' ')}), "error: Guid: bad decode");
    // One contiguous range meets no limit.
    EXPECT_EQ(read({id + std::string(2000, ' ')}), kCanonical);
    // Leading blanks in 64 bytes or less are the text form's affair.
    EXPECT_EQ(read({" ", id}), kCanonical);
}

TEST(VornGuidConverterTest, ConvertsTextOnly) {
    const VornGuidConverter<UserGuid> converter;
    EXPECT_TRUE(converter.CanConvertFrom(typeid(std::string)));
    EXPECT_TRUE(converter.CanConvertFrom(typeid(const char*)));
    EXPECT_FALSE(converter.CanConvertFrom(typeid(int)));
    EXPECT_EQ(std::any_cast<UserGuid>(converter.ConvertFrom(std::string(kCanonical))).ToString(), kCanonical);
    EXPECT_EQ(std::any_cast<UserGuid>(converter.ConvertFrom("AZLx5Io7fAGdLk9aa3yNng")).ToString(),
              kCanonical);
    // An empty any, text that does not parse and a value that is not text end in the same
    // exception type, so callers cannot tell them apart by type.
    for (const std::any& bad : {std::any(), std::any(std::string("nope")), std::any(42)}) {
        EXPECT_THROW(converter.ConvertFrom(bad), kelvane::core::UnsupportedConversionError);
    }
}

}  // namespace
