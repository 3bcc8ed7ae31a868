#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::cli {

// Cuts one command-line text into tokens: white space separates tokens except between double
// quotes; the double quotes themselves are removed ("a b"c gives one token, a bc).
std::vector<std::string> SplitCommandLine(std::string_view text);

}  // namespace kelvane::cli
