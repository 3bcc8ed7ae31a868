/*
 * Checks characters against the HTTP token set and cuts URIs down to what may be shown. Both work
 * on the text alone and keep no state.
 */
#include "platform/http/HttpSyntax.h"

#include <algorithm>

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
    const auto scheme = uri.find("://");
    if (scheme == std::string_view::npos) return std::string(uri.substr(0, uri.find_first_of("?#")));
    const auto authorityStart = scheme + 3;
    auto authorityEnd = uri.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = uri.size();
    auto authority = uri.substr(authorityStart, authorityEnd - authorityStart);
    // After the scheme, "user:pw@host:8080/a?k=1" becomes "host:8080/a". The search covers the
    // authority only, so an '@' in the path is kept.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    const auto rest = uri.substr(authorityEnd);
    const auto path = rest.substr(0, rest.find_first_of("?#"));
    return std::string(uri.substr(0, authorityStart)).append(authority).append(path);
}

}  // namespace kelvane::http
