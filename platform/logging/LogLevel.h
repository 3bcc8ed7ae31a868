#pragma once

#include <optional>
#include <string_view>

namespace kelvane::logging {

// Severity of a log entry; None disables logging when used as a minimum level.
enum class LogLevel { Trace = 0, Debug = 1, Information = 2, Warning = 3, Error = 4, Critical = 5, None = 6 };

std::string_view ToString(LogLevel level);
// Parses a level name in any letter case ("Information", "debug") or its number; nothing on anything else.
std::optional<LogLevel> ParseLogLevel(std::string_view text);

}  // namespace kelvane::logging
