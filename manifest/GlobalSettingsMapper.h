#pragma once

// Turns the manifest's settings section into the settings-form message of an upload.

#include "app_services/app_settings.pb.h"
#include "core/VornGuidKinds.h"
#include "manifest/GlobalSettingsJson.h"

namespace kelvane::manifest {

// Pure steps of the mapping. A failure raises and leaves no partial message behind:
// - an absent text that the form requires: core::ArgumentMissingError for "value";
// - an absent list, or an absent group, setting or option in its list: core::InvalidStateError
//   "Object reference not set to an instance of an object.".
struct GlobalSettingsMapper {
    // The whole form: groups in manifest order, app_id from the app identifier, and every group
    // and setting numbered by its 0-based position in its own list.
    static vorn::app::GlobalSettings ToGlobalSettings(const GlobalSettingsJson::GlobalSettings& settings,
                                                      const core::AppGuid& appId);

    // The groups in order, without app identifier or numbering.
    static vorn::app::GlobalSettings ToGlobalSettingsGroups(
        const GlobalSettingsJson::GlobalSettings& settings);
    static vorn::app::GlobalSettingGroup ToGlobalSettingGroup(
        const GlobalSettingsJson::GlobalSettingGroup& group);
    // Every present kind is mapped in field-number order; the last one is the one held.
    static vorn::app::GlobalSetting ToGlobalSetting(const GlobalSettingsJson::GlobalSetting& setting);

    static vorn::app::GlobalSettingText ToGlobalSettingText(
        const GlobalSettingsJson::GlobalSettingText& text);
    static vorn::app::GlobalSettingNumber ToGlobalSettingNumber(
        const GlobalSettingsJson::GlobalSettingNumber& number);
    static vorn::app::GlobalSettingCheckbox ToGlobalSettingCheckbox(
        const GlobalSettingsJson::GlobalSettingCheckbox& checkbox);
    static vorn::app::GlobalSettingRoleOrMemberPicker MapToGlobalSettingRoleOrMemberPicker(
        const GlobalSettingsJson::GlobalSettingRoleOrMemberPicker& picker);
    static vorn::app::GlobalSettingChannelPicker MapToGlobalSettingChannelPicker(
        const GlobalSettingsJson::GlobalSettingChannelPicker& picker);
    static vorn::app::GlobalSettingChannelGroupPicker MapToGlobalSettingChannelGroupPicker(
        const GlobalSettingsJson::GlobalSettingChannelGroupPicker& picker);
    static vorn::app::GlobalSettingSelect MapToGlobalSettingSelect(
        const GlobalSettingsJson::GlobalSettingSelect& select);
    static vorn::app::GlobalSettingSelectOption MapToGlobalSettingSelectOption(
        const GlobalSettingsJson::GlobalSettingSelectOption& option);
    static vorn::app::GlobalSettingTimePicker ToGlobalSettingTimePicker(
        const GlobalSettingsJson::GlobalSettingTimePicker& picker);
    static vorn::app::GlobalSettingTimeOfDay MapToGlobalSettingTimeOfDay(
        const GlobalSettingsJson::GlobalSettingTimeOfDay& time);
    static vorn::app::GlobalSettingDatePicker MapToGlobalSettingDatePicker(
        const GlobalSettingsJson::GlobalSettingDatePicker& picker);
    static vorn::app::GlobalSettingDate MapToGlobalSettingDate(
        const GlobalSettingsJson::GlobalSettingDate& date);
    static vorn::app::GlobalSettingColorPicker ToGlobalSettingColorPicker(
        const GlobalSettingsJson::GlobalSettingColorPicker& color);
    static vorn::app::GlobalSettingButton MapToGlobalSettingButton(
        const GlobalSettingsJson::GlobalSettingButton& button);
};

}  // namespace kelvane::manifest
