#include "platform/logging/LogLevel.h"

#include <array>
#include <cctype>

namespace kelvane::logging {

namespace {
constexpr std::array<std::string_view, 7> kNames = {"Trace", "Debug",    "Information", "Warning",
                                                    "Error", "Critical", "None"};

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
}  // namespace

std::string_view ToString(LogLevel level) {
    auto index = static_cast<std::size_t>(level);
    return index < kNames.size() ? kNames[index] : std::string_view("Unknown");
}

std::optional<LogLevel> ParseLogLevel(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (EqualsIgnoreCase(text, kNames[i])) return static_cast<LogLevel>(i);
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '6') return static_cast<LogLevel>(text[0] - '0');
    return std::nullopt;
}

}  // namespace kelvane::logging
