#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane::json {

// A compact JSON writer: no white space, commas placed by the writer. Texts are escaped by
// AppendEscaped. The caller keeps the calls balanced (each start matched by its end, a property
// name before every value inside an object).
class JsonWriter {
  public:
    void WriteStartObject();
    void WriteEndObject();
    void WriteStartArray();
    void WriteEndArray();
    void WritePropertyName(std::string_view utf8);
    // A property name that is already escaped JSON text, such as a fixed ASCII key.
    void WriteEncodedPropertyName(std::string_view encoded);
    void WriteStringValue(std::string_view utf8);
    void WriteBooleanValue(bool value);
    void WriteNullValue();
    void WriteNumberValue(std::int64_t value);
    // The shortest text that reads back as the same double; a JsonException for NaN or infinity.
    void WriteNumberValue(double value);

    const std::string& Text() const noexcept { return out_; }
    std::string TakeText() noexcept { return std::move(out_); }

  private:
    void BeforeValue();

    std::string out_;
    bool needsComma_ = false;
};

// Appends a text as a quoted JSON string: printable ASCII as it is, except " & ' + < > ` which,
// like every other control character and every character beyond ASCII, become \u and four
// upper-case hexadecimal digits of each UTF-16 code unit (surrogate pairs beyond the basic plane);
// the backslash becomes \\, and backspace, tab, line feed, form feed and carriage return \b \t \n
// \f \r. A malformed UTF-8 sequence is written as \uFFFD.
void AppendQuoted(std::string& out, std::string_view utf8);

}  // namespace kelvane::json
