/*
 * Maps log levels to their names and back through one table indexed by the level's numeric value.
 */
#include "platform/logging/LogLevel.h"

#include <array>
#include <cctype>

#include "platform/text/Ascii.h"

namespace kelvane::logging {

namespace {
// The order must match the enumerators of LogLevel, since both directions cast between position
// and level.
constexpr std::array<std::string_view, 7> kNames = {"Trace", "Debug",    "Information", "Warning",
                                                    "Error", "Critical", "None"};

using text::EqualsIgnoreCase;
}  // namespace

std::string_view ToString(LogLevel level) {
    // A negative value turns into a huge index here, so it too ends as "Unknown".
    auto index = static_cast<std::size_t>(level);
    return index < kNames.size() ? kNames[index] : std::string_view("Unknown");
}

std::optional<LogLevel> ParseLogLevel(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (EqualsIgnoreCase(text, kNames[i])) return static_cast<LogLevel>(i);
    // A single digit is required, so "3" gives Warning while "03" and "7" give nothing.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') return static_cast<LogLevel>(text[0] - '0');
    return std::nullopt;
}

}  // namespace kelvane::logging
