/*
 * Defines, for text and for booleans, how a token is read and what the type is called; the header
 * gives the primary templates no body, so another type needs its own specializations.
 */
#include "platform/cli/ValueConversion.h"

#include <algorithm>

#include "platform/text/Ascii.h"

namespace kelvane::cli {

template <>
std::optional<std::string> ConvertToken<std::string>(const std::string& token) {
    return token;
}

template <>
std::optional<bool> ConvertToken<bool>(const std::string& token) {
    if (text::EqualsIgnoreCase(token, "true")) return true;
    if (text::EqualsIgnoreCase(token, "false")) return false;
    // Tokens such as "1", "yes" or an empty one end here.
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
