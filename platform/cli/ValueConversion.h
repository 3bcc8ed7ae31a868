#pragma once

#include <optional>
#include <string>

namespace kelvane::cli {

// Reads one token as a value of type T; none when the token is not such a value.
template <class T>
std::optional<T> ConvertToken(const std::string& token);

template <>
std::optional<std::string> ConvertToken<std::string>(const std::string& token);

// "true" or "false", in any case.
template <>
std::optional<bool> ConvertToken<bool>(const std::string& token);

// The name of the value type shown in help and in conversion errors.
template <class T>
const char* ValueTypeName();
template <>
const char* ValueTypeName<std::string>();
template <>
const char* ValueTypeName<bool>();

}  // namespace kelvane::cli
