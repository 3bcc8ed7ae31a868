#include "platform/http/HttpSyntax.h"

#include <algorithm>

#include "platform/http/Uri.h"

namespace kelvane::http {

// Explicit ASCII ranges keep the answer independent of the locale.
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

std::string UriForDisplay(std::string_view uri) {
    const auto parsed = ParseUriReference(uri);
    // A malformed text may hold anything, a credential included, where a part cannot be told.
    return parsed ? parsed->ForDisplay() : std::string("(malformed URI)");
}

bool IsFieldValue(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string_view> FieldLineFault(std::string_view line) {
    if (!IsFieldValue(line)) return "a header field holds a control character";
    if (line.starts_with(' ') || line.starts_with('\t')) return "a header field is folded onto a second line";
    return std::nullopt;
}

}  // namespace kelvane::http
