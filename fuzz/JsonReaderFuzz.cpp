// Feeds arbitrary bytes to the JSON reader in both modes, to the value tree and back through the
// writer. Any input may raise JsonException; nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/JsonException.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonValue.h"
#include "platform/json/JsonWriter.h"

namespace {

using namespace kelvane::json;

// Goes depth first and keeps members and elements in the order the tree holds them; the recursion
// is as deep as the document nests.
void Write(JsonWriter& writer, const JsonValue& value) {
    switch (value.ValueKind) {
        case JsonValue::Kind::Null:
            writer.WriteNullValue();
            break;
        case JsonValue::Kind::Boolean:
            writer.WriteBooleanValue(value.GetBoolean());
            break;
        case JsonValue::Kind::Number:
            // A number goes out as a JSON string holding its text, so it reads back as a String.
            // Writing that String gives the same characters, which is why the round trip compares
            // two written texts and not two trees.
            writer.WriteStringValue(value.Text);
            break;
        case JsonValue::Kind::String:
            writer.WriteStringValue(value.Text);
            break;
        case JsonValue::Kind::Object:
            writer.WriteStartObject();
            for (const auto& member : value.Members) {
                writer.WritePropertyName(member.Key);
                Write(writer, member.Value);
            }
            writer.WriteEndObject();
            break;
        case JsonValue::Kind::Array:
            writer.WriteStartArray();
            for (const auto& element : value.Elements) Write(writer, element);
            writer.WriteEndArray();
            break;
    }
}

// Swallows its own JsonException, so a text refused in one mode still gets its turn in the next
// mode and in the tree.
void Pull(std::string_view text, JsonReaderOptions options) {
    try {
        JsonReader reader(text, options);
        while (reader.Read()) {
            (void)reader.CurrentPath();
            if (reader.TokenType() == JsonTokenType::Number) {
                // A conversion that raises ends only this step; the outer catch would end the
                // whole read.
                try {
                    (void)reader.GetDouble();
                    (void)reader.GetInt32();
                } catch (const JsonException&) {
                }
            }
            // The parity of the input's length picks between skipping and reading on, so a given
            // input takes the same way on every replay.
            if (reader.TokenType() == JsonTokenType::PropertyName && text.size() % 2 == 0) reader.Skip();
        }
    } catch (const JsonException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Pull(text, {});
    Pull(text, {.AllowComments = true, .AllowTrailingCommas = true});
    try {
        const JsonValue tree = JsonValue::Parse(text);
        JsonWriter writer;
        Write(writer, tree);
        // What the writer produced must read back as the same tree.
        const JsonValue again = JsonValue::Parse(writer.Text(), {.MaxDepth = 1000});
        JsonWriter second;
        Write(second, again);
        // A trap ends the process, so a fuzzer sees a crash; a JsonException would be swallowed
        // below.
        if (second.Text() != writer.Text()) __builtin_trap();
    } catch (const JsonException&) {
    }
    return 0;
}
