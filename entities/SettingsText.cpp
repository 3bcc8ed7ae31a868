/*
 * Writes text into global-setting messages, treating absent text in one of two ways. Most setters
 * go through Required, which raises before the message is touched, so the old content stays; the
 * description is cleared instead. Present but empty text is accepted by all of them.
 */
#include "entities/SettingsText.h"

#include "core/Errors.h"

namespace kelvane::entities {

std::string_view OptionalText::Required() const {
    // The error names "value", the parameter of the setters, whichever field was being set.
    if (!text_.has_value()) throw core::ArgumentMissingError("value");
    return *text_;
}

void SetKey(vorn::app::GlobalSettingGroup& group, OptionalText value) {
    group.set_key(std::string(value.Required()));
}
void SetTitle(vorn::app::GlobalSettingGroup& group, OptionalText value) {
    group.set_title(std::string(value.Required()));
}

void SetKey(vorn::app::GlobalSetting& setting, OptionalText value) {
    setting.set_key(std::string(value.Required()));
}
void SetTitle(vorn::app::GlobalSetting& setting, OptionalText value) {
    setting.set_title(std::string(value.Required()));
}
void SetConfirmation(vorn::app::GlobalSetting& setting, OptionalText value) {
    setting.set_confirmation(std::string(value.Required()));
}
void SetDescription(vorn::app::GlobalSetting& setting, OptionalText value) {
    if (!value.has_value()) {
        setting.clear_description();
        return;
    }
    // The wrapper message is created if needed, so empty text leaves a description that is present
    // and empty, unlike a cleared one.
    setting.mutable_description()->set_value(std::string(value.Required()));
}

void SetKey(vorn::app::GlobalSettingSelectOption& option, OptionalText value) {
    option.set_key(std::string(value.Required()));
}
void SetValue(vorn::app::GlobalSettingSelectOption& option, OptionalText value) {
    option.set_value(std::string(value.Required()));
}

void SetTitle(vorn::app::GlobalSettingButton& button, OptionalText value) {
    button.set_title(std::string(value.Required()));
}

}  // namespace kelvane::entities
