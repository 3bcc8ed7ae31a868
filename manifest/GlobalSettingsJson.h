/*
 * Models the settings form as nested plain values: GlobalSettings holds groups, a group holds
 * settings, and a setting holds its texts plus optional kind members. GlobalSettingsMapper later
 * walks this tree and turns it into messages. Defaults come in two styles that steer that walk:
 * lists and labels start present but empty, so leaving them out is harmless, while presets and
 * limits start absent, so they are simply not sent. Leaf types come before their holders because
 * std::optional stores its value in place and needs the complete type.
 */
#pragma once

// The settings form of the manifest ("settings"). Every type starts from the defaults below; a
// member that a document set to null is absent (an empty optional), which stays distinct from the
// empty text or list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_services/services/app_enums.pb.h"
#include "core/VornGuidKinds.h"

namespace kelvane::manifest::GlobalSettingsJson {

// An absent preset or pattern is left out of the message, while an empty text is sent as a
// present, empty value.
struct GlobalSettingText {
    std::optional<std::string> DefaultValue;
    std::optional<std::string> Regex;

    friend bool operator==(const GlobalSettingText&, const GlobalSettingText&) = default;
};

// The four limits are independent: nothing here ties MinValue to MaxValue or DefaultValue to the
// range, and the mapper copies whichever are present.
struct GlobalSettingNumber {
    std::optional<double> MinValue;
    std::optional<double> MaxValue;
    std::optional<double> Step;
    std::optional<double> DefaultValue;

    friend bool operator==(const GlobalSettingNumber&, const GlobalSettingNumber&) = default;
};

// Three states: absent, false and true. Code must test the optional itself, since a present false
// is a real preset.
struct GlobalSettingCheckbox {
    std::optional<bool> DefaultValue;

    friend bool operator==(const GlobalSettingCheckbox&, const GlobalSettingCheckbox&) = default;
};

struct GlobalSettingRoleOrMemberPicker {
    // Unspecified when "selectBehavior" is missing; such a picker reads but cannot be written.
    vorn::app::RoleOrMemberPickerBehavior SelectBehavior =
        vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_UNSPECIFIED;
    // Starts as a present, empty list, so a missing key maps to no identifiers. An explicit null
    // makes it absent, and the mapper then raises core::InvalidStateError.
    std::optional<std::vector<core::UserGuid>> UserIds = std::vector<core::UserGuid>{};
    std::optional<std::vector<core::CommunityRoleGuid>> CommunityRoleIds =
        std::vector<core::CommunityRoleGuid>{};

    friend bool operator==(const GlobalSettingRoleOrMemberPicker&,
                           const GlobalSettingRoleOrMemberPicker&) = default;
};

struct GlobalSettingChannelPicker {
    bool MultiSelect = false;
    // Same rule as the other identifier lists: empty maps to nothing, absent fails the mapping.
    // MultiSelect does not limit how many identifiers the list may hold.
    std::optional<std::vector<core::ChannelGuid>> ChannelIds = std::vector<core::ChannelGuid>{};

    friend bool operator==(const GlobalSettingChannelPicker&, const GlobalSettingChannelPicker&) = default;
};

struct GlobalSettingChannelGroupPicker {
    bool MultiSelect = false;
    std::optional<std::vector<core::ChannelGroupGuid>> ChannelGroupIds =
        std::vector<core::ChannelGroupGuid>{};

    friend bool operator==(const GlobalSettingChannelGroupPicker&,
                           const GlobalSettingChannelGroupPicker&) = default;
};

// Both texts start empty rather than absent, so an option written as {} still has a key and a
// value to map.
struct GlobalSettingSelectOption {
    std::optional<std::string> Key = std::string();
    std::optional<std::string> Value = std::string();

    friend bool operator==(const GlobalSettingSelectOption&, const GlobalSettingSelectOption&) = default;
};

struct GlobalSettingSelect {
    bool MultiSelect = false;
    // Two levels can be absent: the list itself, and an element in it. A list of null and one
    // option has size two with an absent first element, and the mapper rejects it instead of
    // skipping it.
    std::optional<std::vector<std::optional<GlobalSettingSelectOption>>> Options =
        std::vector<std::optional<GlobalSettingSelectOption>>{};

    friend bool operator==(const GlobalSettingSelect&, const GlobalSettingSelect&) = default;
};

// Carries no value: any object is accepted and its keys are skipped.
struct GlobalSettingTimestampPicker {
    // With no members to compare, two values are always equal; only the presence of the enclosing
    // optional carries information.
    friend bool operator==(const GlobalSettingTimestampPicker&,
                           const GlobalSettingTimestampPicker&) = default;
};

// Unbounded integers: an hour of 25 travels unchanged.
struct GlobalSettingTimeOfDay {
    // Parts left out stay 0, so a time that gives only hours 9 reads as 9, 0, 0.
    std::int32_t Hours = 0;
    std::int32_t Minutes = 0;
    std::int32_t Seconds = 0;

    friend bool operator==(const GlobalSettingTimeOfDay&, const GlobalSettingTimeOfDay&) = default;
};

struct GlobalSettingTimePicker {
    std::optional<GlobalSettingTimeOfDay> DefaultValue;

    friend bool operator==(const GlobalSettingTimePicker&, const GlobalSettingTimePicker&) = default;
};

// Plain numbers without a calendar check. Parts left out stay 0, so giving only year 2024 yields
// month 0 and day 0, which the mapper passes on.
struct GlobalSettingDate {
    std::int32_t Year = 0;
    std::int32_t Month = 0;
    std::int32_t Day = 0;

    friend bool operator==(const GlobalSettingDate&, const GlobalSettingDate&) = default;
};

// Its preset is "value", not "defaultValue".
struct GlobalSettingDatePicker {
    std::optional<GlobalSettingDate> Value;

    friend bool operator==(const GlobalSettingDatePicker&, const GlobalSettingDatePicker&) = default;
};

struct GlobalSettingColorPicker {
    std::optional<std::string> DefaultValue;

    friend bool operator==(const GlobalSettingColorPicker&, const GlobalSettingColorPicker&) = default;
};

struct GlobalSettingButton {
    std::optional<std::string> Title = std::string();

    friend bool operator==(const GlobalSettingButton&, const GlobalSettingButton&) = default;
};

// The kind members are independent: a setting may carry none, one or several of them.
struct GlobalSetting {
    // Key, Title and Confirmation start as empty text because the mapper hands them on
    // unconditionally. Description starts absent because the mapper sets it only when present.
    std::optional<std::string> Key = std::string();
    std::optional<std::string> Title = std::string();
    std::optional<std::string> Description;
    bool Required = false;
    std::optional<std::string> Confirmation = std::string();
    // The mapper tests the kinds in this same order and the last present one wins: with both Text
    // and Number given, the upload holds Number.
    std::optional<GlobalSettingText> Text;
    std::optional<GlobalSettingNumber> Number;
    std::optional<GlobalSettingCheckbox> Checkbox;
    std::optional<GlobalSettingRoleOrMemberPicker> RoleOrMember;
    std::optional<GlobalSettingChannelPicker> Channel;
    std::optional<GlobalSettingChannelGroupPicker> ChannelGroup;
    std::optional<GlobalSettingSelect> Select;
    std::optional<GlobalSettingTimestampPicker> Timestamp;
    std::optional<GlobalSettingTimePicker> Time;
    std::optional<GlobalSettingDatePicker> Date;
    std::optional<GlobalSettingColorPicker> Color;
    std::optional<GlobalSettingButton> Button;

    friend bool operator==(const GlobalSetting&, const GlobalSetting&) = default;
};

struct GlobalSettingGroup {
    std::optional<std::string> Key = std::string();
    std::optional<std::string> Title = std::string();
    // Order is meaningful: a setting's position here becomes its order_by number in the upload. A
    // null element is kept as an absent entry, so it fails the mapping rather than shifting the
    // later ones.
    std::optional<std::vector<std::optional<GlobalSetting>>> Items =
        std::vector<std::optional<GlobalSetting>>{};

    friend bool operator==(const GlobalSettingGroup&, const GlobalSettingGroup&) = default;
};

struct GlobalSettings {
    // Missing "groups" leaves an empty list, which maps to a form without groups; null makes it
    // absent, which raises.
    std::optional<std::vector<std::optional<GlobalSettingGroup>>> Groups =
        std::vector<std::optional<GlobalSettingGroup>>{};

    friend bool operator==(const GlobalSettings&, const GlobalSettings&) = default;
};

}  // namespace kelvane::manifest::GlobalSettingsJson
