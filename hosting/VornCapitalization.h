#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::hosting {

struct VornCapitalization {
    // The text with its first UTF-16 unit upper-cased (ASCII by clearing bit 0x20, others by the
    // invariant simple mapping); nothing else changes. Absent or empty input gives the empty text.
    static std::string ToFirstUpper(std::optional<std::string_view> text);
};

// Whether the text is absent, empty or only white space (Unicode spaces included).
bool IsNullOrWhiteSpace(const std::optional<std::string>& text);

}  // namespace kelvane::hosting
