#include "platform/json/JsonWriter.h"

#include <fmt/format.h>
#include <charconv>
#include <cmath>

#include "platform/json/JsonException.h"
#include "platform/text/Utf8.h"

namespace kelvane::json {

namespace {

void AppendUnit(std::string& out, char32_t unit) {
    fmt::format_to(std::back_inserter(out), "\\u{:04X}", unsigned(unit));
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view utf8) {
    out.push_back('"');
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char c = utf8[pos];
        switch (c) {
            case '\\':
                out += "\\\\";
                ++pos;
                continue;
            case '\b':
                out += "\\b";
                ++pos;
                continue;
            case '\t':
                out += "\\t";
                ++pos;
                continue;
            case '\n':
                out += "\\n";
                ++pos;
                continue;
            case '\f':
                out += "\\f";
                ++pos;
                continue;
            case '\r':
                out += "\\r";
                ++pos;
                continue;
            case '"':
            case '&':
            case '\'':
            case '+':
            case '<':
            case '>':
            case '`':
                AppendUnit(out, static_cast<unsigned char>(c));
                ++pos;
                continue;
            default:
                break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
            ++pos;
            continue;
        }
        const text::Utf8Sequence sequence = text::DecodeUtf8(utf8, pos);
        if (sequence.Length == 0) {
            AppendUnit(out, 0xFFFD);
            ++pos;
            continue;
        }
        const char32_t codePoint = sequence.CodePoint;
        if (codePoint < 0x10000) {
            AppendUnit(out, codePoint);
        } else {
            AppendUnit(out, 0xD800 + ((codePoint - 0x10000) >> 10));
            AppendUnit(out, 0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        }
        pos += sequence.Length;
    }
    out.push_back('"');
}

void JsonWriter::BeforeValue() {
    if (needsComma_) out_.push_back(',');
    needsComma_ = true;
}

void JsonWriter::WriteStartObject() {
    BeforeValue();
    out_.push_back('{');
    needsComma_ = false;
}

void JsonWriter::WriteEndObject() {
    out_.push_back('}');
    // The closed container is itself a value of its parent, so what follows needs a comma, even if
    // the container was empty.
    needsComma_ = true;
}

void JsonWriter::WriteStartArray() {
    BeforeValue();
    out_.push_back('[');
    needsComma_ = false;
}

void JsonWriter::WriteEndArray() {
    out_.push_back(']');
    needsComma_ = true;
}

void JsonWriter::WritePropertyName(std::string_view utf8) {
    BeforeValue();
    AppendQuoted(out_, utf8);
    out_.push_back(':');
    // The value comes straight after the colon, so its comma is suppressed.
    needsComma_ = false;
}

// The name is copied unchanged between the quotes, so it must already be escaped.
void JsonWriter::WriteEncodedPropertyName(std::string_view encoded) {
    BeforeValue();
    out_.push_back('"');
    out_ += encoded;
    out_ += "\":";
    needsComma_ = false;
}

void JsonWriter::WriteStringValue(std::string_view utf8) {
    BeforeValue();
    AppendQuoted(out_, utf8);
}

void JsonWriter::WriteBooleanValue(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::WriteNullValue() {
    BeforeValue();
    out_ += "null";
}

void JsonWriter::WriteNumberValue(std::int64_t value) {
    BeforeValue();
    fmt::format_to(std::back_inserter(out_), "{}", value);
}

void JsonWriter::WriteNumberValue(double value) {
    // Checked before BeforeValue(), so a refused number leaves neither a comma nor a changed flag.
    if (!std::isfinite(value)) throw JsonException("A JSON number cannot be NaN or infinite");
    BeforeValue();
    char buffer[32];
    // Gives the shortest text that reads back as the same double, at most 24 characters, so the
    // buffer suffices.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

}  // namespace kelvane::json
