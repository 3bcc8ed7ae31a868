#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/json/JsonException.h"
#include "platform/json/JsonReader.h"

namespace kelvane::json {

struct JsonMember;

// A small read-only tree of one JSON document, for files read whole such as settings files.
// Objects keep their members in document order, repeated keys included, so that the caller
// decides what a repeated key means.
struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Object, Array };

    Kind ValueKind = Kind::Null;
    // The unescaped text of a string, the text of a number as written, "true" or "false".
    std::string Text;
    std::vector<JsonMember> Members;  // objects
    std::vector<JsonValue> Elements;  // arrays
    JsonLocation Location;            // where the value starts, for the caller's own messages

    // Reads a whole document; raises JsonException for malformed text. The nesting, and so the
    // recursion, is bounded by options.MaxDepth.
    static JsonValue Parse(std::string_view utf8, JsonReaderOptions options = {});

    // Reads the value at the reader's current token, leaving the reader on its last token.
    static JsonValue ReadFrom(JsonReader& reader);

    bool IsNull() const noexcept { return ValueKind == Kind::Null; }
    bool IsObject() const noexcept { return ValueKind == Kind::Object; }
    bool IsArray() const noexcept { return ValueKind == Kind::Array; }
    bool IsString() const noexcept { return ValueKind == Kind::String; }
    bool GetBoolean() const noexcept { return ValueKind == Kind::Boolean && Text == "true"; }

    // The value of the last member with this key (exact match), or nullptr.
    const JsonValue* Find(std::string_view key) const noexcept;
};

struct JsonMember {
    std::string Key;
    JsonValue Value;
};

}  // namespace kelvane::json
