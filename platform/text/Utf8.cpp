#include "platform/text/Utf8.h"

#include <utf8proc.h>

namespace kelvane::text {

Utf8Sequence DecodeUtf8(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return {};
    }
    if (text.size() - pos < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return {};
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {};
    return {codePoint, length};
}

void AppendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::string ToValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Sequence sequence = DecodeUtf8(bytes, pos);
        if (sequence.Length == 0) {
            AppendUtf8(out, 0xFFFD);
            ++pos;
        } else {
            out.append(bytes.substr(pos, sequence.Length));
            pos += sequence.Length;
        }
    }
    return out;
}

std::size_t FindInvalidUtf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Sequence sequence = DecodeUtf8(bytes, pos);
        if (sequence.Length == 0) return pos;
        pos += sequence.Length;
    }
    return std::string_view::npos;
}

bool IsInvisible(char32_t codePoint) {
    const auto* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(codePoint));
    return property->category == UTF8PROC_CATEGORY_CF || property->ignorable;
}

std::string_view ForeignByteOrderMark(std::string_view bytes) {
    using namespace std::string_view_literals;
    // UTF-32's little-endian mark begins with UTF-16's.
    if (bytes.starts_with("\xFF\xFE\0\0"sv)) return "UTF-32 (little-endian)";
    if (bytes.starts_with("\0\0\xFE\xFF"sv)) return "UTF-32 (big-endian)";
    if (bytes.starts_with("\xFF\xFE"sv)) return "UTF-16 (little-endian)";
    if (bytes.starts_with("\xFE\xFF"sv)) return "UTF-16 (big-endian)";
    return {};
}

}  // namespace kelvane::text
