/*
 * Builds a tree from the reader's tokens by recursion, one call of ReadFrom() for each value. The
 * reader checks the syntax and limits the depth, so this code only sorts tokens into kinds and
 * leaves errors to it.
 */
#include "platform/json/JsonValue.h"

namespace kelvane::json {

JsonValue JsonValue::Parse(std::string_view utf8, JsonReaderOptions options) {
    JsonReader reader(utf8, options);
    // The result can be ignored, because an empty document raises instead of returning false.
    reader.Read();
    JsonValue value = ReadFrom(reader);
    reader.Read();  // checks that nothing follows the value
    return value;
}

JsonValue JsonValue::ReadFrom(JsonReader& reader) {
    JsonValue value;
    // Taken first, since reading children moves the reader on.
    value.Location = reader.CurrentLocation();
    switch (reader.TokenType()) {
        case JsonTokenType::Null:
            break;
        case JsonTokenType::True:
        case JsonTokenType::False:
            value.ValueKind = Kind::Boolean;
            value.Text = reader.ValueSpan();
            break;
        case JsonTokenType::Number:
            value.ValueKind = Kind::Number;
            value.Text = reader.ValueSpan();
            break;
        case JsonTokenType::String:
            value.ValueKind = Kind::String;
            value.Text = reader.GetString();
            break;
        case JsonTokenType::StartObject:
            value.ValueKind = Kind::Object;
            while (reader.Read() && reader.TokenType() == JsonTokenType::PropertyName) {
                // Copied before the next Read(), which replaces the reader's string.
                std::string key = reader.GetString();
                reader.Read();
                value.Members.push_back(JsonMember{std::move(key), ReadFrom(reader)});
            }
            break;
        case JsonTokenType::StartArray:
            value.ValueKind = Kind::Array;
            while (reader.Read() && reader.TokenType() != JsonTokenType::EndArray) {
                value.Elements.push_back(ReadFrom(reader));
            }
            break;
        // A property name, an end token or no token at all cannot start a value.
        default:
            reader.ThrowUnexpected("a JSON value");
    }
    return value;
}

const JsonValue* JsonValue::Find(std::string_view key) const noexcept {
    // Searching backwards lets the last repeated key win: {"a":1,"a":2} finds 2. The pointer is
    // into Members and is valid only while that is unchanged.
    for (auto it = Members.rbegin(); it != Members.rend(); ++it) {
        if (it->Key == key) return &it->Value;
    }
    return nullptr;
}

}  // namespace kelvane::json
