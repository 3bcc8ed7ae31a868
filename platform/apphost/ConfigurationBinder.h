#pragma once

#include "platform/apphost/Configuration.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::apphost {

// Culture-invariant conversions of settings texts; nothing on text of the wrong form.
// Integers: optional surrounding white space and one sign, decimal digits, in range.
std::optional<std::int32_t> ParseInt32(std::string_view text);
std::optional<std::int64_t> ParseInt64(std::string_view text);
// Optional white space and one sign, digits with an optional "." and exponent; no group separators.
std::optional<double> ParseDouble(std::string_view text);
// "True" or "False" in any letter case, surrounding white space allowed.
std::optional<bool> ParseBoolean(std::string_view text);

// "Failed to convert configuration value '<value>' at '<path>' to type '<type>'.", with the parse
// failure nested inside.
[[noreturn]] void ThrowConversionError(std::string_view value, std::string_view path,
                                       std::string_view typeName);

// Reads section:key into target when it has a value that is not empty; a value that does not convert
// raises the conversion error and leaves target as it was. Returns whether target was assigned.
template <class T>
bool BindValue(const ConfigurationSection& section, std::string_view key, T& target,
               const std::function<std::optional<T>(std::string_view)>& parse, std::string_view typeName) {
    auto child = section.GetSection(key);
    auto value = child.Value();
    if (!value || value->empty()) return false;
    auto parsed = parse(*value);
    if (!parsed) ThrowConversionError(*value, child.Path(), typeName);
    target = std::move(*parsed);
    return true;
}

bool BindInt32(const ConfigurationSection& section, std::string_view key, std::int32_t& target);
bool BindInt64(const ConfigurationSection& section, std::string_view key, std::int64_t& target);
bool BindDouble(const ConfigurationSection& section, std::string_view key, double& target);
bool BindBoolean(const ConfigurationSection& section, std::string_view key, bool& target);
// Any value present, also the empty text, is assigned.
bool BindString(const ConfigurationSection& section, std::string_view key, std::string& target);

}  // namespace kelvane::apphost
