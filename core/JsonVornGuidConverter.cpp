#include "core/JsonVornGuidConverter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/Errors.h"
#include "platform/text/Utf8.h"

namespace kelvane::core {

namespace {

constexpr std::size_t kStackLimit = 64;
constexpr std::size_t kHeapLimit = 1024;

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsJsonWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsHyphenatedForm(std::string_view bytes) {
    if (bytes.size() < VornGuidInternals::CanonicalLength) return false;
    for (std::size_t i = 0; i < VornGuidInternals::CanonicalLength; ++i) {
        // These positions close the first four groups of 8-4-4-4-12.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? bytes[i] != '-' : !IsHex(bytes[i])) return false;
    }
    // A 37th hexadecimal digit means the last group runs on, so such text is left to the general
    // parser; 36 bytes followed by a blank pass.
    return bytes.size() == VornGuidInternals::CanonicalLength ||
           !IsHex(bytes[VornGuidInternals::CanonicalLength]);
}

}  // namespace

void JsonVornGuidConverterBase::RequireString(const json::JsonReader& reader) {
    if (reader.TokenType() != json::JsonTokenType::String) throw FormatError("VornGuid: Wrong Type");
}

VornGuid JsonVornGuidConverterBase::ReadVornGuid(const json::JsonReader& reader) {
    RequireString(reader);
    return ConvertGuid(reader.ValueSpan());
}

VornGuid JsonVornGuidConverterBase::ReadVornGuid(std::span<const std::string_view> ranges) {
    // A single range is converted where it lies, without a copy and without the length limits.
    if (ranges.size() == 1) return ConvertGuid(ranges.front());
    std::size_t total = 0;
    for (const std::string_view range : ranges) total += range.size();
    if (total <= kStackLimit) {
        std::array<char, kStackLimit> buffer{};
        std::size_t used = 0;
        for (const std::string_view range : ranges) {
            std::memcpy(buffer.data() + used, range.data(), range.size());
            used += range.size();
        }
        return ConvertGuid(std::string_view(buffer.data(), used));
    }
    // Blanks are counted across range borders. With 40 blanks in one range, then 30 blanks and 36
    // characters in the next, total is 106 and skipped is 70; the copy below cuts 40, then the
    // remaining 30, and joins 36.
    std::size_t skipped = 0;
    bool leading = true;
    for (const std::string_view range : ranges) {
        for (std::size_t i = 0; leading && i < range.size(); ++i) {
            if (!IsJsonWhiteSpace(range[i])) {
                leading = false;
                break;
            }
            ++skipped;
        }
    }
    // Checked before the reserve, so an oversized value allocates nothing here.
    if (total - skipped > kHeapLimit) throw FormatError("VornGuid: bad decode");
    std::string joined;
    joined.reserve(total - skipped);
    std::size_t toSkip = skipped;
    for (std::string_view range : ranges) {
        const std::size_t cut = std::min(toSkip, range.size());
        toSkip -= cut;
        joined.append(range.substr(cut));
    }
    return ConvertGuid(joined);
}

VornGuid JsonVornGuidConverterBase::ConvertGuid(std::string_view bytes) {
    VornGuidValue value;
    if (IsHyphenatedForm(bytes) &&
        VornGuidInternals::TryParse(bytes.substr(0, VornGuidInternals::CanonicalLength), value)) {
        return VornGuid(value);
    }
    if (VornGuidInternals::TryParse(text::ToValidUtf8(bytes), value)) return VornGuid(value);
    throw FormatError("Guid: bad decode");
}

void JsonVornGuidConverterBase::WriteValue(json::JsonWriter& writer, VornGuidValue value) {
    std::array<char, VornGuidInternals::CanonicalLength> text{};
    VornGuidInternals::FormatCanonical(value, text);
    writer.WriteStringValue(std::string_view(text.data(), text.size()));
}

}  // namespace kelvane::core
