/*
 * Tests the step from parsed settings to the protobuf message that carries them with the app id.
 * Small builders make settings and groups, and one large example with every kind of setting is
 * compared with fixed bytes. Other tests cover the parts that follow rules: order numbers come
 * from list positions, the last present kind in a fixed order takes the message's single item
 * slot, and absent texts or lists are refused. Values that are absent and allowed to be so stay
 * unset, which keeps them apart from present but empty ones.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/MessageOps.h"
#include "manifest/GlobalSettingsMapper.h"
#include "support/HexBytes.h"

namespace kelvane::manifest {
namespace {

namespace json = GlobalSettingsJson;
using kelvane::testing::Hex;

// The two numbers are the halves of the id. The message stores each half with its lowest byte
// first, so the first one appears in the expected bytes as 09 CD AB 89 67 45 23 01.
const core::AppGuid kApp(0x0123456789abcd09ull, 1);

// Sets just the key. Title and confirmation keep their empty defaults, which the mapper accepts,
// and no kind is chosen yet.
json::GlobalSetting Setting(const char* key) {
    json::GlobalSetting s;
    s.Key = key;
    return s;
}

json::GlobalSettingGroup Group(const char* key, const char* title, std::vector<json::GlobalSetting> items) {
    json::GlobalSettingGroup g;
    g.Key = key;
    g.Title = title;
    // Starts the list from empty, whatever the default holds, so the group contains exactly the
    // given items.
    g.Items.emplace();
    for (auto& item : items) g.Items->emplace_back(std::move(item));
    return g;
}

json::GlobalSettings Settings(std::vector<json::GlobalSettingGroup> groups) {
    json::GlobalSettings s;
    // Relies on a new GlobalSettings already having a group list. One test below resets that list
    // to show that the mapper refuses its absence.
    for (auto& g : groups) s.Groups->emplace_back(std::move(g));
    return s;
}

// One setting of every kind, each with the values its kind carries.
json::GlobalSettings EveryKind() {
    std::vector<json::GlobalSetting> items;
    auto text = Setting("t");
    text.Title = "T";
    // Present but empty on purpose: the expected bytes must contain an empty description, which a
    // missing one would not produce.
    text.Description = "";
    text.Required = true;
    text.Confirmation = "c";
    text.Text = json::GlobalSettingText{"d", "^x$"};
    items.push_back(text);
    auto number = Setting("n");
    // Sets the step and leaves minimum and maximum absent, so just one of the three values may
    // show up in the bytes.
    number.Number.emplace().Step = 0.5;
    items.push_back(number);
    auto checkbox = Setting("cb");
    // A default of false differs from no default. It is stored in a wrapper message, so it leaves
    // an empty wrapper in the bytes where a missing default leaves nothing.
    checkbox.Checkbox = json::GlobalSettingCheckbox{false};
    items.push_back(checkbox);
    auto roleOrMember = Setting("rm");
    auto& picker = roleOrMember.RoleOrMember.emplace();
    picker.SelectBehavior = vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLES_AND_USERS;
    picker.UserIds->push_back(core::UserGuid(1, 2));
    picker.CommunityRoleIds->push_back(core::CommunityRoleGuid(0xb, 3));
    items.push_back(roleOrMember);
    auto channel = Setting("ch");
    auto& channels = channel.Channel.emplace();
    channels.MultiSelect = true;
    // Puts the same id in twice, to show that the mapper neither removes duplicates nor sorts.
    channels.ChannelIds->assign(2, core::ChannelGuid(4, 5));
    items.push_back(channel);
    auto channelGroup = Setting("cg");
    channelGroup.ChannelGroup.emplace().ChannelGroupIds->push_back(core::ChannelGroupGuid(5, 6));
    items.push_back(channelGroup);
    auto select = Setting("s");
    auto& options = select.Select.emplace();
    options.MultiSelect = true;
    options.Options->push_back(json::GlobalSettingSelectOption{"a", "A"});
    // An option with an empty value is valid. The empty text takes no bytes, so just its key
    // appears in the expected output.
    options.Options->push_back(json::GlobalSettingSelectOption{"b", ""});
    items.push_back(select);
    auto timestamp = Setting("ts");
    timestamp.Timestamp.emplace();
    items.push_back(timestamp);
    auto time = Setting("tm");
    // Hour 25, and further down a date with month and day zero, are passed on as they stand. Like
    // the reader, the mapper does not check ranges.
    time.Time.emplace().DefaultValue = json::GlobalSettingTimeOfDay{25, 0, 0};
    items.push_back(time);
    auto date = Setting("dt");
    date.Date.emplace().Value = json::GlobalSettingDate{2030, 0, 0};
    items.push_back(date);
    auto color = Setting("co");
    color.Color.emplace().DefaultValue = "#fff";
    items.push_back(color);
    auto button = Setting("bt");
    button.Button.emplace().Title = "Go";
    items.push_back(button);
    // The second group makes group numbering visible, and its only setting has no kind, so the
    // item slot stays unset there.
    return Settings({Group("g", "G", items), Group("h", "H", {Setting("x")})});
}

TEST(GlobalSettingsMapper, EveryKindMapsToItsGoldenBytes) {
    const auto message = GlobalSettingsMapper::ToGlobalSettings(EveryKind(), kApp);
    // Order 0 is the protobuf default and takes no bytes, so group g and its setting t show no
    // order while their successors do. Nested messages carry a length in front. Changing one
    // setting therefore also changes the length of that setting and of the group around it, not
    // just the line for the setting.
    const char* expected =
        // app_id
        "2A 12 09 09 CD AB 89 67 45 23 01 11 01 00 00 00 00 00 00 00 "
        // group g: key, title, items
        "3A AE 02 2A 01 67 32 01 47 "
        // t: key, title, empty description, required, confirmation, text {default "d", regex "^x$"}
        "42 1B 0A 01 74 12 01 54 1A 00 20 01 32 01 63 52 0C 32 03 0A 01 64 3A 05 0A 03 5E 78 24 "
        // n: order 1, number {step 0.5}
        "42 12 0A 01 6E 28 01 5A 0B 42 09 09 00 00 00 00 00 00 E0 3F "
        // cb: order 2, checkbox {default false}
        "42 0A 0A 02 63 62 28 02 62 02 32 00 "
        // rm: order 3, picker {5, user 1/2, role 0b/3}
        "42 32 0A 02 72 6D 28 03 6A 2A 28 05 32 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 "
        "3A 12 09 0B 00 00 00 00 00 00 00 11 03 00 00 00 00 00 00 00 "
        // ch: order 4, channel {multi, the same id twice}
        "42 32 0A 02 63 68 28 04 72 2A 28 01 32 12 09 04 00 00 00 00 00 00 00 11 05 00 00 00 00 00 00 00 "
        "32 12 09 04 00 00 00 00 00 00 00 11 05 00 00 00 00 00 00 00 "
        // cg: order 5, channel group {one id}
        "42 1C 0A 02 63 67 28 05 7A 14 32 12 09 05 00 00 00 00 00 00 00 11 06 00 00 00 00 00 00 00 "
        // s: order 6, select {multi, options a/A and b/""}
        "42 17 0A 01 73 28 06 82 01 0F 28 01 3A 06 2A 01 61 32 01 41 3A 03 2A 01 62 "
        // ts: order 7, empty timestamp picker
        "42 09 0A 02 74 73 28 07 8A 01 00 "
        // tm: order 8, time {default 25:00:00}
        "42 0D 0A 02 74 6D 28 08 92 01 04 32 02 08 19 "
        // dt: order 9, date {value 2030-0-0}
        "42 0E 0A 02 64 74 28 09 9A 01 05 22 03 20 EE 0F "
        // co: order 10, color {default "#fff"}
        "42 11 0A 02 63 6F 28 0A A2 01 08 32 06 0A 04 23 66 66 66 "
        // bt: order 11, button {title "Go"}
        "42 0D 0A 02 62 74 28 0B AA 01 04 2A 02 47 6F "
        // group h: order 1, one setting without kind
        "3A 0D 2A 01 68 32 01 48 38 01 42 03 0A 01 78";
    // The expected text goes through Bytes and back through Hex, so both sides have the same
    // spacing and a failure prints readable hex.
    EXPECT_EQ(Hex(message.SerializeAsString()), Hex(kelvane::testing::Bytes(expected)));
    vorn::app::GlobalSettings decoded;
    // Parsing the bytes back and comparing messages shows that they hold the same field values.
    // The mapping is then run a second time to show that it gives an equal result each time.
    ASSERT_TRUE(decoded.ParseFromString(kelvane::testing::Bytes(expected)));
    EXPECT_TRUE(core::MessageEquals(decoded, message));
    EXPECT_TRUE(core::MessageEquals(GlobalSettingsMapper::ToGlobalSettings(EveryKind(), kApp), message));
}

// Orders come from the position in the list, and the count for settings starts again at 0 in each
// group.
TEST(GlobalSettingsMapper, NumbersGroupsAndSettingsByPosition) {
    const auto message = GlobalSettingsMapper::ToGlobalSettings(
        Settings({Group("a", "", {Setting("1"), Setting("2"), Setting("3")}),
                  Group("b", "", {Setting("4"), Setting("5")})}),
        kApp);
    ASSERT_EQ(message.groups_size(), 2);
    // Collects each group's order followed by those of its settings. Group a gives 0, then 0, 1,
    // 2, and group b gives 1, then 0, 1.
    std::vector<int> orders;
    for (const auto& g : message.groups()) {
        orders.push_back(g.order_by());
        for (const auto& s : g.items()) orders.push_back(s.order_by());
    }
    EXPECT_EQ(orders, (std::vector<int>{0, 0, 1, 2, 1, 0, 1}));

    // Settings with an empty group list are valid and give a message with nothing but the app id.
    // A missing list is an error instead.
    const auto empty = GlobalSettingsMapper::ToGlobalSettings(json::GlobalSettings{}, kApp);
    EXPECT_EQ(Hex(empty.SerializeAsString()), "2A 12 09 09 CD AB 89 67 45 23 01 11 01 00 00 00 00 00 00 00");
}

// A parsed setting can hold several kinds, but the message has one slot for them, and setting a
// new kind replaces the one before.
TEST(GlobalSettingsMapper, TheLastPresentKindWins) {
    struct Case {
        const char* name;
        std::function<void(json::GlobalSetting&)> kinds;
        vorn::app::GlobalSetting::ItemCase expected;
    };
    // The rows create the kinds against the mapping order, select before text and checkbox before
    // number. The expected winners show that the mapper's own order decides, not the order in
    // which they were filled in. With all twelve present, the button wins because it is mapped
    // last.
    const Case cases[] = {
        {"no kind", [](json::GlobalSetting&) {}, vorn::app::GlobalSetting::ITEM_NOT_SET},
        {"text and select",
         [](json::GlobalSetting& s) {
             s.Select.emplace();
             s.Text.emplace();
         },
         vorn::app::GlobalSetting::kSelect},
        {"number and checkbox",
         [](json::GlobalSetting& s) {
             s.Checkbox.emplace();
             s.Number.emplace();
         },
         vorn::app::GlobalSetting::kCheckbox},
        {"all twelve",
         [](json::GlobalSetting& s) {
             s.Text.emplace();
             s.Number.emplace();
             s.Checkbox.emplace();
             s.RoleOrMember.emplace();
             s.Channel.emplace();
             s.ChannelGroup.emplace();
             s.Select.emplace();
             s.Timestamp.emplace();
             s.Time.emplace();
             s.Date.emplace();
             s.Color.emplace();
             s.Button.emplace();
         },
         vorn::app::GlobalSetting::kButton},
    };
    for (const Case& c : cases) {
        auto setting = Setting("k");
        c.kinds(setting);
        const auto mapped = GlobalSettingsMapper::ToGlobalSetting(setting);
        EXPECT_EQ(mapped.item_case(), c.expected) << c.name;
    }
}

// The error message of a mapping that must fail, or "" when it succeeds.
std::string MappingError(const json::GlobalSettings& settings) {
    // Catches by the common base class, so the rows tell errors apart by their text and not by
    // their type.
    try {
        GlobalSettingsMapper::ToGlobalSettings(settings, kApp);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// An absent text gives the first message. An absent list, or an empty element inside a list, gives
// the second.
constexpr const char* kNullText = "Value cannot be null. (Parameter 'value')";
constexpr const char* kNullObject = "Object reference not set to an instance of an object.";

TEST(GlobalSettingsMapper, RefusesAbsentTextsAndLists) {
    struct Case {
        const char* name;
        std::function<void(json::GlobalSettings&)> change;
        const char* error;
    };
    // Gives the first setting of the first group. The return type is spelled out because the
    // lambda would otherwise return a copy, and the changes would be lost.
    auto item = [](json::GlobalSettings& s) -> json::GlobalSetting& { return *(*s.Groups)[0]->Items->at(0); };
    // The row with the earlier bad kind shows that every present kind is converted, even one that
    // a later kind replaces: the select fails although the button would win. The last row is the
    // counterpart, where empty texts are accepted and no error is expected.
    const Case cases[] = {
        {"group key", [](json::GlobalSettings& s) { (*s.Groups)[0]->Key.reset(); }, kNullText},
        {"group title", [](json::GlobalSettings& s) { (*s.Groups)[0]->Title.reset(); }, kNullText},
        {"setting key", [&](json::GlobalSettings& s) { item(s).Key.reset(); }, kNullText},
        {"setting title", [&](json::GlobalSettings& s) { item(s).Title.reset(); }, kNullText},
        {"setting confirmation", [&](json::GlobalSettings& s) { item(s).Confirmation.reset(); }, kNullText},
        {"option key",
         [&](json::GlobalSettings& s) {
             item(s).Select.emplace().Options->emplace_back(
                 json::GlobalSettingSelectOption{std::nullopt, "v"});
         },
         kNullText},
        {"option value",
         [&](json::GlobalSettings& s) {
             item(s).Select.emplace().Options->emplace_back(
                 json::GlobalSettingSelectOption{"k", std::nullopt});
         },
         kNullText},
        {"button title", [&](json::GlobalSettings& s) { item(s).Button.emplace().Title.reset(); }, kNullText},
        {"earlier bad kind under a winning button",
         [&](json::GlobalSettings& s) {
             item(s).Select.emplace().Options->emplace_back(
                 json::GlobalSettingSelectOption{"k", std::nullopt});
             item(s).Button.emplace();
         },
         kNullText},
        {"groups", [](json::GlobalSettings& s) { s.Groups.reset(); }, kNullObject},
        {"group element", [](json::GlobalSettings& s) { s.Groups->emplace_back(std::nullopt); }, kNullObject},
        {"items", [](json::GlobalSettings& s) { (*s.Groups)[0]->Items.reset(); }, kNullObject},
        {"item element", [](json::GlobalSettings& s) { (*s.Groups)[0]->Items->emplace_back(std::nullopt); },
         kNullObject},
        {"user ids", [&](json::GlobalSettings& s) { item(s).RoleOrMember.emplace().UserIds.reset(); },
         kNullObject},
        {"community role ids",
         [&](json::GlobalSettings& s) { item(s).RoleOrMember.emplace().CommunityRoleIds.reset(); },
         kNullObject},
        {"channel ids", [&](json::GlobalSettings& s) { item(s).Channel.emplace().ChannelIds.reset(); },
         kNullObject},
        {"channel group ids",
         [&](json::GlobalSettings& s) { item(s).ChannelGroup.emplace().ChannelGroupIds.reset(); },
         kNullObject},
        {"options", [&](json::GlobalSettings& s) { item(s).Select.emplace().Options.reset(); }, kNullObject},
        {"option element",
         [&](json::GlobalSettings& s) { item(s).Select.emplace().Options->emplace_back(std::nullopt); },
         kNullObject},
        {"empty texts are kept",
         [&](json::GlobalSettings& s) {
             item(s).Key = "";
             item(s).Select.emplace().Options->emplace_back(json::GlobalSettingSelectOption{"", ""});
         },
         ""},
    };
    for (const Case& c : cases) {
        // Built anew for each row, with one group and one setting, so that a change cannot carry
        // over to the next row.
        auto settings = Settings({Group("g", "G", {Setting("k")})});
        c.change(settings);
        EXPECT_EQ(MappingError(settings), c.error) << c.name;
    }
}

TEST(GlobalSettingsMapper, OptionalValuesAreSetOnlyWhenPresent) {
    json::GlobalSetting setting = Setting("k");
    setting.Checkbox.emplace();
    auto mapped = GlobalSettingsMapper::ToGlobalSetting(setting);
    EXPECT_FALSE(mapped.has_description());
    // Without a default the checkbox still counts as present. Its value reads as false simply
    // because nothing was set, so the has_ check is what tells the two cases apart.
    EXPECT_FALSE(mapped.checkbox().value());
    EXPECT_FALSE(mapped.checkbox().has_default_value());

    setting.Checkbox.reset();
    setting.Date.emplace();
    setting.Description = "";
    mapped = GlobalSettingsMapper::ToGlobalSetting(setting);
    EXPECT_TRUE(mapped.has_description());
    // The bytes hold the key, the empty description and an empty date picker. Title and
    // confirmation are empty texts and leave no trace, whereas the description is tracked as
    // present.
    EXPECT_EQ(Hex(mapped.SerializeAsString()), "0A 01 6B 1A 00 9A 01 00");

    setting.Date.reset();
    setting.Text.emplace();
    setting.Time.emplace();
    // With text, number and time all present, time takes the slot because it is mapped after the
    // other two. Text and number are therefore checked through their own conversion methods below.
    setting.Number.emplace();
    mapped = GlobalSettingsMapper::ToGlobalSetting(setting);
    // An empty result means that no default, limit or pattern was invented for values the manifest
    // left out.
    EXPECT_EQ(Hex(mapped.time().SerializeAsString()), "");
    EXPECT_EQ(Hex(GlobalSettingsMapper::ToGlobalSettingText(*setting.Text).SerializeAsString()), "");
    EXPECT_EQ(Hex(GlobalSettingsMapper::ToGlobalSettingNumber(*setting.Number).SerializeAsString()), "");
}

}  // namespace
}  // namespace kelvane::manifest
