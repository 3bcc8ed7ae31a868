#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::os {

// Every variable of the process environment as name and value, in the order the system keeps them.
std::vector<std::pair<std::string, std::string>> EnvironmentVariables();

// The value of one variable, as UTF-8; nothing when it is not set.
std::optional<std::string> EnvironmentVariable(std::string_view name);

}  // namespace kelvane::os
