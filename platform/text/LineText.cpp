#include "platform/text/LineText.h"

#include "platform/text/Utf8.h"

namespace kelvane::text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendByteEscape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

void AppendCodePointEscape(std::string& out, char32_t codePoint) {
    const bool wide = codePoint > 0xFFFF;
    out += wide ? "\\U" : "\\u";
    for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) out += kHex[(codePoint >> shift) & 15];
}

}  // namespace

std::string EscapeToOneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x20 && byte < 0x7f) {
            out += static_cast<char>(byte);
            ++pos;
            continue;
        }
        if (byte < 0x80) {
            switch (byte) {
                case '\0':
                    out += "\\0";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    AppendByteEscape(out, byte);
            }
            ++pos;
            continue;
        }
        const auto sequence = DecodeUtf8(text, pos);
        if (sequence.Length == 0) {
            AppendByteEscape(out, byte);
            ++pos;
            continue;
        }
        const char32_t c = sequence.CodePoint;
        if (c <= 0x9f || c == 0x2028 || c == 0x2029 || IsInvisible(c))
            AppendCodePointEscape(out, c);
        else
            out.append(text.substr(pos, sequence.Length));
        pos += sequence.Length;
    }
    return out;
}

}  // namespace kelvane::text
