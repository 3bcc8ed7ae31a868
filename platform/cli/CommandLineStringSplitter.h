#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::cli {

// Cuts one command-line text into tokens: white space separates tokens except between double
// quotes; the double quotes themselves are removed ("a b"c gives one token, a bc).
// White space is Unicode's: besides blanks and tabs also the no-break and the typographic spaces.
std::vector<std::string> SplitCommandLine(std::string_view text);

// The UTF-8 text without the white space at both ends.
std::string TrimWhiteSpace(std::string_view text);

}  // namespace kelvane::cli
