/*
 * Turns an enumeration number into its short name through the protobuf descriptor: the value is
 * looked up, the prefix derived from the enumeration's own name is cut off, and the rest is
 * recased.
 */
#include "entities/AppEnums.h"

#include <cctype>
#include <string_view>

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>

namespace kelvane::entities {

namespace {

// "AppVersionStatus" -> "APP_VERSION_STATUS_".
std::string UpperSnakePrefix(std::string_view typeName) {
    std::string out;
    for (std::size_t i = 0; i < typeName.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(typeName[i]);
        // The test on i keeps the prefix from starting with an underscore. Each later capital
        // opens a word, so a run of capitals splits: "WebAPI" would give "WEB_A_P_I_".
        if (i > 0 && std::isupper(c)) out += '_';
        out += static_cast<char>(std::toupper(c));
    }
    out += '_';
    return out;
}

// "UNDER_REVIEW" -> "UnderReview".
std::string PascalCase(std::string_view upperSnake) {
    std::string out;
    bool startOfWord = true;
    for (char ch : upperSnake) {
        if (ch == '_') {
            startOfWord = true;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(ch);
        out += static_cast<char>(startOfWord ? std::toupper(c) : std::tolower(c));
        startOfWord = false;
    }
    return out;
}

}  // namespace

std::string EnumShortName(const google::protobuf::EnumDescriptor* type, int number) {
    const google::protobuf::EnumValueDescriptor* value = type->FindValueByNumber(number);
    if (value == nullptr) return fmt::to_string(number);
    std::string_view name = value->name();
    const std::string prefix = UpperSnakePrefix(type->name());
    // A name that lacks the prefix is kept whole and only recased.
    if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    return PascalCase(name);
}

}  // namespace kelvane::entities
