#pragma once

#include <string>
#include <string_view>

namespace kelvane::apphost {

// Settings keys are colon-separated paths compared without regard to ASCII letter case.
inline constexpr std::string_view kKeyDelimiter = ":";

bool KeyEquals(std::string_view a, std::string_view b);
struct KeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
// Order of sibling keys: segments that are both integers compare as numbers, others ignoring case.
bool ConfigurationKeyLess(std::string_view a, std::string_view b);

std::string CombinePath(std::string_view parent, std::string_view key);
// The last segment of a path.
std::string_view SectionKey(std::string_view path);
// The path without its last segment (empty at the top).
std::string_view ParentPath(std::string_view path);

}  // namespace kelvane::apphost
