#pragma once

#include <string>
#include <vector>

namespace kelvane::console {

// "args: " and the arguments joined by single blanks, with the value of every secret-bearing
// name ("--password", "-w", "--authToken", "-a") shown as "***", whether it follows the name
// or is joined to it by ":" or "=" (or written straight after "-a" or "-w"). The names match in
// any letter case, so that a mistyped option never puts a token into a CI log.
std::string ArgumentEcho(const std::vector<std::string>& args);

// The names whose values are never shown, in the echo or in the parser's errors.
const std::vector<std::string>& SecretArgumentNames();

}  // namespace kelvane::console
