#pragma once

#include <string>
#include <vector>

namespace kelvane::cli {

// Whether the parser also takes an option written "/name value" or "/name:value", as on Windows,
// where its users expect that form.
bool TakesSlashOptions();

// The spellings under which the parser takes a name such as "--authToken" or "-a": the name itself
// and, where slash options are taken, "/authToken" or "/a".
std::vector<std::string> Spellings(const std::string& name);

}  // namespace kelvane::cli
