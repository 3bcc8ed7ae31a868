/*
 * Supplies the type-independent half of identifier conversion: recognising text types, viewing the
 * text inside an any, and raising the error when conversion fails. The converter template calls
 * TextOf first and reaches ThrowUnsupported when there is no text or it does not parse.
 */
#include "core/VornGuidConverter.h"

#include <fmt/format.h>

#include "core/Errors.h"

namespace kelvane::core {

bool VornGuidConverterBase::CanConvertFrom(const std::type_info& sourceType) noexcept {
    return sourceType == typeid(std::string) || sourceType == typeid(std::string_view) ||
           sourceType == typeid(const char*);
}

// The view points into the string held by the any, or at the characters it refers to, so it must
// not outlive them. A null const char* counts as no text.
std::optional<std::string_view> VornGuidConverterBase::TextOf(const std::any& value) noexcept {
    if (const auto* text = std::any_cast<std::string>(&value)) return *text;
    if (const auto* view = std::any_cast<std::string_view>(&value)) return *view;
    if (const auto* chars = std::any_cast<const char*>(&value); chars != nullptr && *chars != nullptr) {
        return std::string_view(*chars);
    }
    return std::nullopt;
}

void VornGuidConverterBase::ThrowUnsupported(std::string_view typeName, const std::any& value) {
    // Emptiness is tested first because TextOf gives none for an empty any and for a foreign type
    // alike.
    const char* what = !value.has_value()          ? "an absent value"
                       : TextOf(value).has_value() ? "this text"
                                                   : "this type";
    throw UnsupportedConversionError(fmt::format("{} cannot be converted from {}.", typeName, what));
}

}  // namespace kelvane::core
