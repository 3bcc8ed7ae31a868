/*
 * Converts the manifest's settings tree into protobuf messages from the top down: form, groups,
 * settings, then the kind each setting carries. Names prefixed with json are the manifest types,
 * and the bare names are the messages from vorn::app. ToGlobalSettings is the full conversion: it
 * lets ToGlobalSettingsGroups build the tree, then adds the app identifier and the numbering in a
 * second pass. Nothing is shared between calls; each step returns its own message, and an
 * exception from any depth discards what was built so far.
 */
#include "manifest/GlobalSettingsMapper.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/VornUuidOps.h"
#include "entities/SettingsText.h"

namespace kelvane::manifest {

namespace json = GlobalSettingsJson;
using namespace vorn::app;

namespace {

// What the mapping raises where a list or a list element it must walk is absent.
[[noreturn]] void ThrowAbsent() {
    throw core::InvalidStateError("Object reference not set to an instance of an object.");
}

// Returns a reference into the caller's optional, not a copy, so the argument must outlive the use
// of the result. An empty list passes, since only absence raises.
template <class T>
const T& Require(const std::optional<T>& value) {
    if (!value.has_value()) ThrowAbsent();
    return *value;
}

// Appends one identifier message per typed identifier, in order.
template <class Field, class Guid>
void AppendIds(Field& field, const std::optional<std::vector<Guid>>& ids) {
    // Checked before the field is touched. An empty list adds nothing, and duplicates are kept as
    // they come.
    const auto& list = Require(ids);
    // Reserve only sets capacity, the size still grows through Add. The cast is needed because
    // protobuf counts in int.
    field.Reserve(static_cast<int>(list.size()));
    for (const Guid& id : list) *field.Add() = core::ToUuid(id);
}

}  // namespace

// The numbering is done here because the converters below see one element at a time and do not
// know its position. A caller of ToGlobalSettingsGroups gets messages with order_by left unset.
GlobalSettings GlobalSettingsMapper::ToGlobalSettings(const json::GlobalSettings& settings,
                                                      const core::AppGuid& appId) {
    GlobalSettings result = ToGlobalSettingsGroups(settings);
    *result.mutable_app_id() = core::Create<vorn::AppUuid>(appId.GetValue());
    // Item numbers restart in each group: groups with two and one settings get group numbers 0 and
    // 1, and item numbers 0, 1 and then 0.
    for (int i = 0; i < result.groups_size(); ++i) {
        GlobalSettingGroup& group = *result.mutable_groups(i);
        group.set_order_by(i);
        for (int j = 0; j < group.items_size(); ++j) group.mutable_items(j)->set_order_by(j);
    }
    return result;
}

GlobalSettings GlobalSettingsMapper::ToGlobalSettingsGroups(const json::GlobalSettings& settings) {
    GlobalSettings result;
    const auto& groups = Require(settings.Groups);
    result.mutable_groups()->Reserve(static_cast<int>(groups.size()));
    // The right side is evaluated before add_groups, so a group that fails to convert never leaves
    // an empty entry behind.
    for (const auto& group : groups) *result.add_groups() = ToGlobalSettingGroup(Require(group));
    return result;
}

GlobalSettingGroup GlobalSettingsMapper::ToGlobalSettingGroup(const json::GlobalSettingGroup& group) {
    GlobalSettingGroup result;
    entities::SetKey(result, group.Key);
    entities::SetTitle(result, group.Title);
    // Reached after the key and title are set, so a group whose required text is absent reports
    // that text before a missing list.
    const auto& items = Require(group.Items);
    result.mutable_items()->Reserve(static_cast<int>(items.size()));
    for (const auto& item : items) *result.add_items() = ToGlobalSetting(Require(item));
    return result;
}

GlobalSetting GlobalSettingsMapper::ToGlobalSetting(const json::GlobalSetting& setting) {
    GlobalSetting result;
    entities::SetKey(result, setting.Key);
    entities::SetTitle(result, setting.Title);
    // Description is the one text with a guard: absence is normal for it and leaves the field
    // untouched. A present empty text is still handed to the setter.
    if (setting.Description.has_value()) entities::SetDescription(result, setting.Description);
    result.set_required(setting.Required);
    // No guard here: the manifest type defaults to empty text, so only an explicit null makes this
    // value absent.
    entities::SetConfirmation(result, setting.Confirmation);

    // Each present kind replaces the one held before, so the last present kind wins; an earlier
    // kind that fails still fails the whole setting.
    if (setting.Text) *result.mutable_text() = ToGlobalSettingText(*setting.Text);
    // The order of these tests decides the result, so moving a line changes which kind is sent.
    // With Number and Select both present, the number message is built first and then displaced by
    // the select message.
    if (setting.Number) *result.mutable_number() = ToGlobalSettingNumber(*setting.Number);
    if (setting.Checkbox) *result.mutable_checkbox() = ToGlobalSettingCheckbox(*setting.Checkbox);
    if (setting.RoleOrMember) {
        *result.mutable_role_or_member() = MapToGlobalSettingRoleOrMemberPicker(*setting.RoleOrMember);
    }
    // A picker whose identifier list is null raises here even when a later kind, such as Button,
    // would have replaced it.
    if (setting.Channel) *result.mutable_channel() = MapToGlobalSettingChannelPicker(*setting.Channel);
    if (setting.ChannelGroup) {
        *result.mutable_channel_group() = MapToGlobalSettingChannelGroupPicker(*setting.ChannelGroup);
    }
    if (setting.Select) *result.mutable_select() = MapToGlobalSettingSelect(*setting.Select);
    // The manifest side has nothing to copy. Assigning an empty message through mutable_timestamp
    // is what marks this kind as the chosen one.
    if (setting.Timestamp) *result.mutable_timestamp() = GlobalSettingTimestampPicker();
    if (setting.Time) *result.mutable_time() = ToGlobalSettingTimePicker(*setting.Time);
    if (setting.Date) *result.mutable_date() = MapToGlobalSettingDatePicker(*setting.Date);
    if (setting.Color) *result.mutable_color() = ToGlobalSettingColorPicker(*setting.Color);
    if (setting.Button) *result.mutable_button() = MapToGlobalSettingButton(*setting.Button);
    return result;
}

// Presets travel in wrapper messages. Calling a mutable accessor creates the wrapper, so it must
// stay behind the test, or an absent text would be sent as a present empty one.
GlobalSettingText GlobalSettingsMapper::ToGlobalSettingText(const json::GlobalSettingText& text) {
    GlobalSettingText result;
    if (text.DefaultValue) result.mutable_default_value()->set_value(*text.DefaultValue);
    if (text.Regex) result.mutable_regex()->set_value(*text.Regex);
    return result;
}

// The tests look at presence, not at the number: MinValue 0 with no MaxValue gives a min_value
// wrapper holding 0 and no max_value at all.
GlobalSettingNumber GlobalSettingsMapper::ToGlobalSettingNumber(const json::GlobalSettingNumber& number) {
    GlobalSettingNumber result;
    if (number.MinValue) result.mutable_min_value()->set_value(*number.MinValue);
    if (number.MaxValue) result.mutable_max_value()->set_value(*number.MaxValue);
    if (number.Step) result.mutable_step()->set_value(*number.Step);
    if (number.DefaultValue) result.mutable_default_value()->set_value(*number.DefaultValue);
    return result;
}

GlobalSettingCheckbox GlobalSettingsMapper::ToGlobalSettingCheckbox(
    const json::GlobalSettingCheckbox& checkbox) {
    GlobalSettingCheckbox result;
    // Tests the optional, not the bool inside it, so a preset of false is sent as a present false.
    if (checkbox.DefaultValue) result.mutable_default_value()->set_value(*checkbox.DefaultValue);
    return result;
}

GlobalSettingRoleOrMemberPicker GlobalSettingsMapper::MapToGlobalSettingRoleOrMemberPicker(
    const json::GlobalSettingRoleOrMemberPicker& picker) {
    GlobalSettingRoleOrMemberPicker result;
    // Copied as it stands, the unspecified value included; a missing behaviour does not stop the
    // mapping.
    result.set_select_behavior(picker.SelectBehavior);
    AppendIds(*result.mutable_user_ids(), picker.UserIds);
    AppendIds(*result.mutable_community_role_ids(), picker.CommunityRoleIds);
    return result;
}

// The flag and the list are copied independently: several identifiers with MultiSelect false go
// out unchanged.
GlobalSettingChannelPicker GlobalSettingsMapper::MapToGlobalSettingChannelPicker(
    const json::GlobalSettingChannelPicker& picker) {
    GlobalSettingChannelPicker result;
    result.set_multi_select(picker.MultiSelect);
    AppendIds(*result.mutable_channel_ids(), picker.ChannelIds);
    return result;
}

GlobalSettingChannelGroupPicker GlobalSettingsMapper::MapToGlobalSettingChannelGroupPicker(
    const json::GlobalSettingChannelGroupPicker& picker) {
    GlobalSettingChannelGroupPicker result;
    result.set_multi_select(picker.MultiSelect);
    // Raises when the list is absent, as for the other pickers; the partly filled result is then
    // dropped.
    AppendIds(*result.mutable_channel_group_ids(), picker.ChannelGroupIds);
    return result;
}

GlobalSettingSelect GlobalSettingsMapper::MapToGlobalSettingSelect(const json::GlobalSettingSelect& select) {
    GlobalSettingSelect result;
    result.set_multi_select(select.MultiSelect);
    // Both levels must be present: a null list raises here, and a null option raises in the loop,
    // even after valid options were already added.
    const auto& options = Require(select.Options);
    result.mutable_options()->Reserve(static_cast<int>(options.size()));
    for (const auto& option : options)
        *result.add_options() = MapToGlobalSettingSelectOption(Require(option));
    return result;
}

// Neither text is compared with the other options, so repeated keys stay as separate entries in
// manifest order.
GlobalSettingSelectOption GlobalSettingsMapper::MapToGlobalSettingSelectOption(
    const json::GlobalSettingSelectOption& option) {
    GlobalSettingSelectOption result;
    entities::SetKey(result, option.Key);
    entities::SetValue(result, option.Value);
    return result;
}

GlobalSettingTimePicker GlobalSettingsMapper::ToGlobalSettingTimePicker(
    const json::GlobalSettingTimePicker& picker) {
    GlobalSettingTimePicker result;
    // Without a preset the field stays unset, which differs from a preset of 0, 0, 0, that is,
    // midnight.
    if (picker.DefaultValue)
        *result.mutable_default_value() = MapToGlobalSettingTimeOfDay(*picker.DefaultValue);
    return result;
}

// Copies the three numbers without range checks or carrying: 75 minutes stays 75 and does not
// become an hour and a quarter.
GlobalSettingTimeOfDay GlobalSettingsMapper::MapToGlobalSettingTimeOfDay(
    const json::GlobalSettingTimeOfDay& time) {
    GlobalSettingTimeOfDay result;
    result.set_hours(time.Hours);
    result.set_minutes(time.Minutes);
    result.set_seconds(time.Seconds);
    return result;
}

GlobalSettingDatePicker GlobalSettingsMapper::MapToGlobalSettingDatePicker(
    const json::GlobalSettingDatePicker& picker) {
    GlobalSettingDatePicker result;
    // The same presence rule as for the time picker, read from Value, which is this type's name
    // for the preset.
    if (picker.Value) *result.mutable_value() = MapToGlobalSettingDate(*picker.Value);
    return result;
}

// No calendar check: month 0 or day 31 in any month is passed on as given.
GlobalSettingDate GlobalSettingsMapper::MapToGlobalSettingDate(const json::GlobalSettingDate& date) {
    GlobalSettingDate result;
    result.set_year(date.Year);
    result.set_month(date.Month);
    result.set_day(date.Day);
    return result;
}

GlobalSettingColorPicker GlobalSettingsMapper::ToGlobalSettingColorPicker(
    const json::GlobalSettingColorPicker& color) {
    GlobalSettingColorPicker result;
    // The colour stays the manifest's text; its format is not examined here.
    if (color.DefaultValue) result.mutable_default_value()->set_value(*color.DefaultValue);
    return result;
}

// The title is the button's whole content and has no guard: it defaults to empty text, and only an
// explicit null makes it absent.
GlobalSettingButton GlobalSettingsMapper::MapToGlobalSettingButton(const json::GlobalSettingButton& button) {
    GlobalSettingButton result;
    entities::SetTitle(result, button.Title);
    return result;
}

}  // namespace kelvane::manifest
