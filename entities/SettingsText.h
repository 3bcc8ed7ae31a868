#pragma once

// Setters of the settings form's text fields that take a text which may be absent, as the
// manifest hands it over. A required text refuses absence with ArgumentMissingError for the
// parameter "value" ("Value cannot be null. (Parameter 'value')") and leaves the field unchanged;
// the optional description is cleared instead.

#include <optional>
#include <string>
#include <string_view>

#include "app_services/app_settings.pb.h"

namespace kelvane::entities {

// A text argument that may be absent: a null pointer or std::nullopt is absent.
class OptionalText {
  public:
    OptionalText(std::nullopt_t) noexcept {}
    OptionalText(const char* text) noexcept {
        if (text != nullptr) text_ = std::string_view(text);
    }
    OptionalText(std::string_view text) noexcept : text_(text) {}
    OptionalText(const std::string& text) noexcept : text_(text) {}
    OptionalText(const std::optional<std::string>& text) noexcept {
        if (text.has_value()) text_ = std::string_view(*text);
    }

    bool has_value() const noexcept { return text_.has_value(); }
    // The text; raises ArgumentMissingError for "value" when absent.
    std::string_view Required() const;

  private:
    std::optional<std::string_view> text_;
};

void SetKey(vorn::app::GlobalSettingGroup& group, OptionalText value);
void SetTitle(vorn::app::GlobalSettingGroup& group, OptionalText value);

void SetKey(vorn::app::GlobalSetting& setting, OptionalText value);
void SetTitle(vorn::app::GlobalSetting& setting, OptionalText value);
void SetConfirmation(vorn::app::GlobalSetting& setting, OptionalText value);
// A present text, the empty one included, sets the description; an absent one clears it.
void SetDescription(vorn::app::GlobalSetting& setting, OptionalText value);

void SetKey(vorn::app::GlobalSettingSelectOption& option, OptionalText value);
void SetValue(vorn::app::GlobalSettingSelectOption& option, OptionalText value);

void SetTitle(vorn::app::GlobalSettingButton& button, OptionalText value);

}  // namespace kelvane::entities
