/*
 * Copies variables out of the process environment into strings the caller owns, either all of them
 * from the environ array or a single one through getenv.
 */
#include "platform/os/EnvironmentVariables.h"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace kelvane::os {

std::vector<std::pair<std::string, std::string>> EnvironmentVariables() {
    std::vector<std::pair<std::string, std::string>> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
        // The first equals sign splits, so "A=b=c" gives A and "b=c"; entries with no name are
        // skipped.
        if (eq == std::string_view::npos || eq == 0) continue;
        variables.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return variables;
}

std::optional<std::string> EnvironmentVariable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace kelvane::os
