#include "platform/text/PercentEncoding.h"

#include "platform/text/Ascii.h"

namespace kelvane::text {

int PercentEscapeAt(std::string_view text, std::size_t pos) {
    if (pos + 2 >= text.size() || text[pos] != '%') return -1;
    const int high = HexDigitValue(text[pos + 1]);
    const int low = HexDigitValue(text[pos + 2]);
    return high >= 0 && low >= 0 ? high * 16 + low : -1;
}

std::string PercentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const int byte = PercentEscapeAt(text, i); byte >= 0) {
            decoded += static_cast<char>(byte);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

}  // namespace kelvane::text
