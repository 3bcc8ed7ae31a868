#pragma once

#include <string>
#include <vector>

namespace kelvane::console {

// "args: " and the arguments joined by single blanks, with the value of every secret-bearing
// name ("--password", "-w", "--authToken", "-a") shown as "***", whether it follows the name
// or is joined to it by ":" or "=" (or written straight after "-a" or "-w").
std::string ArgumentEcho(const std::vector<std::string>& args);

}  // namespace kelvane::console
