#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvane::core {

// Splits the text at every "." and reads each part, in order, with read(part, value). The number of
// parts read, or none when there are more than N parts or a part is refused.
template <typename T, std::size_t N, typename Read>
std::optional<std::size_t> ReadDottedParts(std::string_view text, std::array<T, N>& parts, Read read) {
    std::size_t count = 0;
    while (count < N) {
        const std::size_t dot = text.find('.');
        if (!read(text.substr(0, dot), parts[count++])) {
            return std::nullopt;
        }
        if (dot == std::string_view::npos) {
            return count;
        }
        text.remove_prefix(dot + 1);
    }
    return std::nullopt;
}

}  // namespace kelvane::core
