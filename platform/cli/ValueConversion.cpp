#include "platform/cli/ValueConversion.h"

#include <algorithm>
#include <cctype>

namespace kelvane::cli {

template <>
std::optional<std::string> ConvertToken<std::string>(const std::string& token) {
    return token;
}

template <>
std::optional<bool> ConvertToken<bool>(const std::string& token) {
    std::string lower(token);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "true") return true;
    if (lower == "false") return false;
    return std::nullopt;
}

template <>
const char* ValueTypeName<std::string>() {
    return "TEXT";
}

template <>
const char* ValueTypeName<bool>() {
    return "BOOLEAN";
}

}  // namespace kelvane::cli
