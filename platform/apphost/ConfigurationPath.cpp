/*
 * Compares, orders, joins and splits the colon-separated paths that serve as settings keys.
 * Equality and the map order rest on the same comparison, so keys that are equal share one map
 * entry. Sibling listings use a separate order that puts integers first. The splitting functions
 * return views into the path they are given, which must outlive the result.
 */
#include "platform/apphost/ConfigurationPath.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/text/Ascii.h"

namespace kelvane::apphost {

namespace {
int Lower(char c) {
    // The cast makes bytes above 127 sort after ASCII whether or not char is signed.
    return static_cast<unsigned char>(text::ToLowerAscii(c));
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int x = Lower(a[i]), y = Lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // On a common prefix the shorter text comes first, so "A" precedes "A:B".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool AsInteger(std::string_view s, std::int64_t& value) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}
}  // namespace

bool KeyEquals(std::string_view a, std::string_view b) {
    return CompareIgnoreCase(a, b) == 0;
}

bool KeyLess::operator()(std::string_view a, std::string_view b) const {
    return CompareIgnoreCase(a, b) < 0;
}

bool ConfigurationKeyLess(std::string_view a, std::string_view b) {
    std::int64_t x = 0, y = 0;
    bool xi = AsInteger(a, x), yi = AsInteger(b, y);
    // As numbers, "2" precedes "10"; as text it would follow.
    if (xi && yi) return x < y;
    if (xi != yi) return xi;  // numbers before words
    return CompareIgnoreCase(a, b) < 0;
}

std::string CombinePath(std::string_view parent, std::string_view key) {
    // An empty parent means the top level, so no leading colon is added.
    if (parent.empty()) return std::string(key);
    std::string path(parent);
    path += kKeyDelimiter;
    path += key;
    return path;
}

std::string_view SectionKey(std::string_view path) {
    auto pos = path.rfind(kKeyDelimiter);
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string_view ParentPath(std::string_view path) {
    auto pos = path.rfind(kKeyDelimiter);
    return pos == std::string_view::npos ? std::string_view() : path.substr(0, pos);
}

}  // namespace kelvane::apphost
