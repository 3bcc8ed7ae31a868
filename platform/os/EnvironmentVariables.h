#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelvane::os {

// Every variable of the process environment as name and value, in the order the system keeps them.
std::vector<std::pair<std::string, std::string>> EnvironmentVariables();

}  // namespace kelvane::os
