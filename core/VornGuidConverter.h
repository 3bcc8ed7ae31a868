#pragma once

// Text conversion of the identifier types, as configuration binding uses it: a setting's text
// bound to a typed identifier.

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "core/VornGuid.h"

namespace kelvane::core {

class VornGuidConverterBase {
  public:
    // True for text: std::string, std::string_view and const char*.
    static bool CanConvertFrom(const std::type_info& sourceType) noexcept;

  protected:
    // The text an any holds, or none for an empty any or a value that is no text.
    static std::optional<std::string_view> TextOf(const std::any& value) noexcept;
    // UnsupportedConversionError naming the target type and what could not be converted.
    [[noreturn]] static void ThrowUnsupported(std::string_view typeName, const std::any& value);
};

template <VornGuidLike T>
class VornGuidConverter : public VornGuidConverterBase {
  public:
    // A std::any holding T for text that parses as any identifier text. An empty any, a value
    // that is not text and text that does not parse raise UnsupportedConversionError, never a
    // format error.
    std::any ConvertFrom(const std::any& value) const {
        const std::optional<std::string_view> text = TextOf(value);
        T id;
        if (text.has_value() && VornGuidInternals::TryParseAs(text, id)) return id;
        ThrowUnsupported(T::Name, value);
    }
};

}  // namespace kelvane::core
