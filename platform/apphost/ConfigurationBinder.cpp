#include "platform/apphost/ConfigurationBinder.h"

#include "platform/apphost/Errors.h"

#include <cctype>
#include <charconv>
#include <exception>
#include <string>

namespace kelvane::apphost {

namespace {
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Drops a leading "+", which from_chars does not take; false when what is left is empty or starts
// with a second sign, which from_chars would read as the only one ("+-5" as -5).
bool WithoutPlus(std::string_view& text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    return !text.empty() && text.front() != '+';
}

template <class T>
std::optional<T> ParseInteger(std::string_view text) {
    text = Trim(text);
    if (!WithoutPlus(text)) return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text) {
    return ParseInteger<std::int32_t>(text);
}
std::optional<std::int64_t> ParseInt64(std::string_view text) {
    return ParseInteger<std::int64_t>(text);
}

std::optional<double> ParseDouble(std::string_view text) {
    text = Trim(text);
    if (!WithoutPlus(text)) return std::nullopt;
    // from_chars also takes "inf" and "nan" and hexadecimal forms only with flags; the general form
    // accepts exactly digits, one ".", and an exponent.
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' && c != 'e' &&
            c != 'E')
            return std::nullopt;
    double value = 0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<bool> ParseBoolean(std::string_view text) {
    text = Trim(text);
    // Reuses the key comparison for its disregard of ASCII letter case. Other spellings, such as
    // "1" or "yes", give nothing.
    if (KeyEquals(text, "true")) return true;
    if (KeyEquals(text, "false")) return false;
    return std::nullopt;
}

void ThrowConversionError(std::string_view value, std::string_view path, std::string_view typeName) {
    std::string message = "Failed to convert configuration value '" + std::string(value) + "' at '" +
                          std::string(path) + "' to type '" + std::string(typeName) + "'.";
    // The inner error is thrown and caught at once because std::throw_with_nested captures the
    // exception being handled; outside a handler there would be no cause to attach.
    try {
        throw std::invalid_argument("'" + std::string(value) + "' is not a valid value for " +
                                    std::string(typeName) + ".");
    } catch (...) {
        std::throw_with_nested(InvalidOperationError(message));
    }
}

bool BindInt32(const ConfigurationSection& section, std::string_view key, std::int32_t& target) {
    // The type name serves only the text of the conversion error.
    return BindValue<std::int32_t>(section, key, target, ParseInt32, "Int32");
}
bool BindInt64(const ConfigurationSection& section, std::string_view key, std::int64_t& target) {
    return BindValue<std::int64_t>(section, key, target, ParseInt64, "Int64");
}
bool BindDouble(const ConfigurationSection& section, std::string_view key, double& target) {
    return BindValue<double>(section, key, target, ParseDouble, "Double");
}
bool BindBoolean(const ConfigurationSection& section, std::string_view key, bool& target) {
    return BindValue<bool>(section, key, target, ParseBoolean, "Boolean");
}
bool BindString(const ConfigurationSection& section, std::string_view key, std::string& target) {
    auto value = section.GetSection(key).Value();
    // A key stored without a value counts as absent here and leaves target unchanged.
    if (!value) return false;
    target = *value;
    return true;
}

}  // namespace kelvane::apphost
