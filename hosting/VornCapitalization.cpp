#include "hosting/VornCapitalization.h"

#include <utf8proc.h>

namespace kelvane::hosting {

namespace {
// The first code point and its length in bytes, or a negative length for text that is not UTF-8.
utf8proc_ssize_t First(std::string_view text, utf8proc_int32_t& cp) {
    return utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                            static_cast<utf8proc_ssize_t>(text.size()), &cp);
}
}  // namespace

std::string VornCapitalization::ToFirstUpper(std::optional<std::string_view> text) {
    if (!text || text->empty()) return {};
    std::string_view s = *text;
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
        if (c < 'a' || c > 'z') return std::string(s);
        std::string result(s);
        result[0] = static_cast<char>(c & ~0x20);
        return result;
    }
    utf8proc_int32_t cp = 0;
    auto length = First(s, cp);
    // A code point beyond the first plane starts with a surrogate unit, which has no upper case.
    if (length <= 0 || cp > 0xFFFF) return std::string(s);
    // Unicode gives the sharp s no simple upper case; this library maps it to U+1E9E all the same.
    utf8proc_int32_t upper = cp == 0xDF ? cp : utf8proc_toupper(cp);
    if (upper == cp || upper > 0xFFFF) return std::string(s);
    utf8proc_uint8_t encoded[4];
    auto written = utf8proc_encode_char(upper, encoded);
    std::string result(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
    result.append(s.substr(static_cast<std::size_t>(length)));
    return result;
}

bool IsNullOrWhiteSpace(const std::optional<std::string>& text) {
    if (!text) return true;
    std::string_view s = *text;
    while (!s.empty()) {
        utf8proc_int32_t cp = 0;
        auto length = First(s, cp);
        if (length <= 0) return false;
        auto category = utf8proc_category(cp);
        bool space = (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || category == UTF8PROC_CATEGORY_ZS ||
                     category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
        if (!space) return false;
        s.remove_prefix(static_cast<std::size_t>(length));
    }
    return true;
}

}  // namespace kelvane::hosting
