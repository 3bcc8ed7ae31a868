#pragma once

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace kelvane::testing {

// A text that contains a match of an ECMAScript regular expression. GoogleTest's own regular
// expressions are POSIX ones on Linux but a small subset of them on Windows.
MATCHER_P(ContainsRegex, pattern, "contains regular expression \"" + std::string(pattern) + "\"") {
    return std::regex_search(std::string(arg), std::regex(pattern));
}

}  // namespace kelvane::testing
