/*
 * Tests reading and writing the settings section of a manifest as JSON, through the shared default
 * serializer context. Helpers wrap setting objects in a minimal manifest, so the tables can state
 * just the part under test. Reading accepts odd values such as hour 25 or month 13, but refuses
 * wrong JSON types, numbers that do not fit, unknown picker texts and malformed ids. Writing
 * follows the declared order of the fields, leaves out nulls and writes defaults. The last test
 * reads the sample app's manifest and checks that writing and reading it again gives an equal
 * result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ManifestFixtures.h"
#include "core/Errors.h"
#include "manifest/AppManifestJsonSerializerContext.h"
#include "platform/json/JsonException.h"

namespace {

namespace gs = kelvane::manifest::GlobalSettingsJson;
using kelvane::core::FormatError;
using kelvane::json::JsonException;
using kelvane::manifest::AppManifestJson::AppManifest;
using kelvane::manifest::AppManifestJson::AppManifestJsonSerializerContext;
using kelvane::testing::ManifestFixture;
using ::testing::HasSubstr;

const AppManifestJsonSerializerContext& Context() {
    return AppManifestJsonSerializerContext::Default();
}

// A manifest whose settings hold one group with the given setting objects.
std::string WithItems(std::string_view items) {
    // The text is built by joining, so items can be several objects separated by commas, or
    // something that is not an object at all, as the row with 7 does.
    return std::string(R"({"settings":{"groups":[{"items":[)") + std::string(items) + "]}]}}";
}

// Returns a copy, since the manifest it comes from is local.
gs::GlobalSetting FirstSetting(std::string_view items) {
    const auto manifest = Context().Deserialize(WithItems(items));
    // Groups, items and their elements may all be null after reading, so each level is checked
    // before it is followed. The throw turns a bad input into a test failure.
    if (!manifest || !manifest->Settings || !manifest->Settings->Groups ||
        manifest->Settings->Groups->empty() || !manifest->Settings->Groups->front() ||
        !manifest->Settings->Groups->front()->Items || manifest->Settings->Groups->front()->Items->empty() ||
        !manifest->Settings->Groups->front()->Items->front()) {
        throw std::runtime_error("no setting");
    }
    return *manifest->Settings->Groups->front()->Items->front();
}

// The written form of the first setting of the manifest's first group.
std::string WrittenSettings(std::string_view items) {
    // Reads and writes in one step, so the result shows the combined effect of both. The input
    // must not read as null, because the result is dereferenced at once.
    const std::string text = Context().Serialize(*Context().Deserialize(WithItems(items)));
    const auto start = text.find("\"settings\":");
    // The cut relies on the package entry being written directly after settings. If a field were
    // placed between them, it would appear in the result and break the exact comparisons.
    const auto end = text.find(",\"package\"");
    return text.substr(start, end - start);
}

// Gives the kind of exception and its text: "json" for errors of the JSON layer, "format" for ids
// that cannot be parsed, and "none" when reading succeeds. Other exceptions pass through and fail
// the test.
std::pair<std::string, std::string> ErrorOf(std::string_view json) {
    try {
        Context().Deserialize(json);
    } catch (const JsonException& error) {
        return {"json", error.what()};
    } catch (const FormatError& error) {
        return {"format", error.what()};
    }
    return {"none", ""};
}

TEST(GlobalSettingsJsonTest, EveryKindReadsItsValues) {
    const auto manifest = Context().Deserialize(ManifestFixture("settings-all-kinds.json"));
    ASSERT_TRUE(manifest && manifest->Settings && manifest->Settings->Groups);
    const auto& groups = *manifest->Settings->Groups;
    ASSERT_EQ(groups.size(), 3u);
    // A null group stays in the list as an empty element, so the groups after it keep their
    // positions. Null settings and null options behave the same way further down.
    EXPECT_FALSE(groups[1].has_value());
    EXPECT_FALSE(groups[2]->Key.has_value());
    EXPECT_FALSE(groups[2]->Items.has_value());
    const auto& items = *groups[0]->Items;
    ASSERT_EQ(items.size(), 13u);

    // An empty description and a missing one stay distinguishable: this one holds "", while the
    // second setting has no description at all.
    EXPECT_EQ(items[0]->Description, "");  // present and empty
    EXPECT_TRUE(items[0]->Required);
    EXPECT_EQ(items[0]->Text->Regex, "^[a-z]+$");
    EXPECT_EQ(items[1]->Number->MinValue, 100.0);  // above the maximum, unchecked
    EXPECT_EQ(items[1]->Number->Step, 0.5);
    EXPECT_EQ(items[2]->Checkbox->DefaultValue, false);
    EXPECT_FALSE(items[1]->Description.has_value());

    const auto& picker = *items[3]->RoleOrMember;
    EXPECT_EQ(picker.SelectBehavior, vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLES_AND_USERS);
    ASSERT_EQ(picker.UserIds->size(), 3u);
    // Two spellings of one id compare equal after reading, because ids are held as values and not
    // as text. The list still keeps both entries.
    EXPECT_EQ((*picker.UserIds)[1], (*picker.UserIds)[2]);  // compact and parenthesised forms
    EXPECT_EQ((*picker.CommunityRoleIds)[0].ToString(), "0192f1e4-8a3b-7c0b-9d2e-4f5a6b7c8d9e");
    EXPECT_TRUE(items[4]->Channel->MultiSelect);
    EXPECT_EQ(items[5]->ChannelGroup->ChannelGroupIds->size(), 0u);

    const auto& select = *items[6]->Select;  // a setting may hold several kinds
    EXPECT_TRUE(items[6]->Text.has_value());
    ASSERT_EQ(select.Options->size(), 3u);
    EXPECT_EQ((*select.Options)[0]->Value, "One");
    EXPECT_FALSE((*select.Options)[1].has_value());
    EXPECT_EQ((*select.Options)[2]->Key, "");

    EXPECT_TRUE(items[7]->Timestamp.has_value());
    // Values are read without a range check: 25 hours, minus one second, month 13 and a colour
    // that is no colour all come through as written.
    EXPECT_EQ(items[8]->Time->DefaultValue, (gs::GlobalSettingTimeOfDay{25, 0, -1}));
    EXPECT_EQ(items[9]->Date->Value, (gs::GlobalSettingDate{2030, 13, 1}));
    EXPECT_EQ(items[10]->Color->DefaultValue, "not a colour");
    EXPECT_EQ(items[11]->Button->Title, "Press");
    EXPECT_FALSE(items[12].has_value());
}

// Each row reads a setting and compares its written form exactly. Missing texts become "" and
// missing lists become [], while an explicit null is left out of the output.
TEST(GlobalSettingsJsonTest, WrittenInDeclarationOrderWithNullRules) {
    struct Case {
        std::string items;
        std::string written;
    };
    // Unknown keys are dropped: "x" in the timestamp vanishes, and so does "defaultValue" in the
    // date, which leaves {}. In the third row, select comes before text in the input but after it
    // in the output, since the declared order decides. Hours alone gives 7, 0 and 0 for the time,
    // and -1.25e2 is written as -125.
    const Case cases[] = {
        {R"({"key":"k"})",
         R"("settings":{"groups":[{"key":"","title":"","items":[{"key":"k","title":"","required":false,"confirmation":""}]}]})"},
        {R"({"timestamp":{"x":1}})",
         R"("settings":{"groups":[{"key":"","title":"","items":[{"key":"","title":"","required":false,"confirmation":"","timestamp":{}}]}]})"},
        {R"({"select":{},"text":{"regex":null},"key":null,"description":null})",
         R"("settings":{"groups":[{"key":"","title":"","items":[{"title":"","required":false,"confirmation":"","text":{},"select":{"multiSelect":false,"options":[]}}]}]})"},
        {R"({"roleOrMember":{"selectBehavior":"userSingle","userIds":null,"communityRoleIds":[]}})",
         R"("settings":{"groups":[{"key":"","title":"","items":[{"key":"","title":"","required":false,"confirmation":"","roleOrMember":{"selectBehavior":"userSingle","communityRoleIds":[]}}]}]})"},
        {R"({"time":{"defaultValue":{"hours":7}},"date":{"defaultValue":{"year":2030}}})",
         R"("settings":{"groups":[{"key":"","title":"","items":[{"key":"","title":"","required":false,"confirmation":"","time":{"defaultValue":{"hours":7,"minutes":0,"seconds":0}},"date":{}}]}]})"},
        {R"({"number":{"minValue":null,"maxValue":-1.25e2}})",
         R"("settings":{"groups":[{"key":"","title":"","items":[{"key":"","title":"","required":false,"confirmation":"","number":{"maxValue":-125}}]}]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(WrittenSettings(c.items), c.written) << c.items;

    // The first 46 characters run up to the brace that closes settings, so the comparison ignores
    // whatever the manifest writes after it.
    EXPECT_EQ(Context().Serialize(*Context().Deserialize(R"({"settings":{}})")).substr(0, 46),
              R"({"version":"","id":"","settings":{"groups":[]})");
}

// Each known text must read to its enum value and be written back as the same text. A mistake in
// one direction alone is therefore still found.
TEST(GlobalSettingsJsonTest, PickerBehaviourTexts) {
    const std::pair<const char*, vorn::app::RoleOrMemberPickerBehavior> known[] = {
        {"userSingle", vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_USER},
        {"userMulti", vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_USERS},
        {"roleSingle", vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLE},
        {"roleMulti", vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLES},
        {"roleMultiAndUserMulti", vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLES_AND_USERS},
    };
    for (const auto& [text, value] : known) {
        const std::string item = std::string(R"({"roleOrMember":{"selectBehavior":")") + text + "\"}}";
        EXPECT_EQ(FirstSetting(item).RoleOrMember->SelectBehavior, value) << text;
        EXPECT_THAT(WrittenSettings(item), HasSubstr(std::string("\"selectBehavior\":\"") + text + "\""));
    }
    // Missing: unspecified, which reads but cannot be written.
    const gs::GlobalSetting unspecified = FirstSetting(R"({"roleOrMember":{}})");
    // A missing behaviour is not an error when reading, whereas a null or empty one is, as the
    // error table shows. The id list defaults to an empty list and not to null.
    EXPECT_EQ(unspecified.RoleOrMember->SelectBehavior,
              vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_UNSPECIFIED);
    EXPECT_EQ(unspecified.RoleOrMember->UserIds->size(), 0u);

    struct WriteCase {
        int number;
        std::string message;
    };
    // Zero is the unspecified value and appears in the message by name. Nine has no name, so the
    // message shows the number.
    for (const auto& c : {WriteCase{0, "Unknown RoleOrMemberPickerBehavior enum: Unspecified"},
                          WriteCase{9, "Unknown RoleOrMemberPickerBehavior enum: 9"}}) {
        AppManifest manifest;
        gs::GlobalSetting setting;
        // The cast is needed because reading refuses unknown texts, so a value like 9 can only be
        // put into the object directly.
        setting.RoleOrMember.emplace().SelectBehavior =
            static_cast<vorn::app::RoleOrMemberPickerBehavior>(c.number);
        gs::GlobalSettingGroup group;
        group.Items->push_back(setting);
        manifest.Settings.emplace().Groups->push_back(group);
        try {
            Context().Serialize(manifest);
            // Reached only when writing did not throw, which would mean that an unwritable value
            // had been accepted.
            ADD_FAILURE() << c.number;
        } catch (const JsonException& error) {
            EXPECT_EQ(error.what(), c.message);
            // Unlike the reader's own errors, which add a path, this error carries no location.
            EXPECT_FALSE(error.Location().has_value());
        }
    }
}

// Covers the errors that reading a setting can give and which exception type reports them. Bad ids
// raise the format error, the rest the JSON error.
TEST(GlobalSettingsJsonTest, ReadingErrorsOfTheSection) {
    struct Case {
        std::string items;
        std::string kind;
        std::string message;  // exact for the converters, the start for the reader's own errors
    };
    // Picker texts are case sensitive, so "UserSingle" is refused although "userSingle" is known.
    // Null and "" share one message that ends in a blank, while a number fails earlier as a wrong
    // type. Year 2147483648 is one above the largest 32-bit integer, and 1e999 lies beyond the
    // range of a double.
    const Case cases[] = {
        {R"({"roleOrMember":{"selectBehavior":"UserSingle"}})", "json",
         "Unknown RoleOrMemberPickerBehavior value: UserSingle"},
        {R"({"roleOrMember":{"selectBehavior":null}})", "json", "Unknown RoleOrMemberPickerBehavior value: "},
        {R"({"roleOrMember":{"selectBehavior":""}})", "json", "Unknown RoleOrMemberPickerBehavior value: "},
        {R"({"roleOrMember":{"selectBehavior":1}})", "json",
         "Expected a string, found a number (path $.settings.groups[0].items[0].roleOrMember.selectBehavior"},
        {R"({"roleOrMember":{"userIds":[null]}})", "format", "VornGuid: Wrong Type"},
        {R"({"roleOrMember":{"userIds":["nope"]}})", "format", "Guid: bad decode"},
        {R"({"channel":{"channelIds":[1]}})", "format", "VornGuid: Wrong Type"},
        {R"({"channel":{"channelIds":"0192f1e4-8a3b-7c04-9d2e-4f5a6b7c8d9e"}})", "json",
         "Expected an array or null, found a string"},
        {R"({"channel":{"multiSelect":null}})", "json", "Expected a boolean, found null"},
        {R"({"number":{"minValue":"1"}})", "json", "Expected a number, found a string"},
        {R"({"number":{"step":1e999}})", "json", "The number 1e999 is too large for a double"},
        {R"({"time":{"defaultValue":{"hours":1.5}}})", "json", "The number 1.5 is not an integer"},
        {R"({"date":{"value":{"year":2147483648}}})", "json",
         "The number 2147483648 does not fit a 32-bit integer"},
        {R"({"date":{"value":{"day":null}}})", "json", "Expected a number, found null"},
        {R"({"timestamp":[]})", "json", "Expected an object or null, found an array"},
        {R"({"required":"yes"})", "json", "Expected a boolean, found a string"},
        {R"({"checkbox":{"defaultValue":0}})", "json", "Expected a boolean, found a number"},
        {R"(7)", "json", "Expected an object or null, found a number (path $.settings.groups[0].items[0]"},
    };
    for (const auto& c : cases) {
        const auto [kind, message] = ErrorOf(WithItems(c.items));
        EXPECT_EQ(kind, c.kind) << c.items;
        // Messages starting with "Unknown" are compared whole, which also proves that no path is
        // added to them. The reader's own messages continue with a path, so for those only the
        // start is compared.
        if (c.kind == "json" && c.message.starts_with("Unknown")) {
            EXPECT_EQ(message, c.message) << c.items;
        } else if (c.kind == "format") {
            EXPECT_EQ(message, c.message) << c.items;
        } else {
            EXPECT_THAT(message, ::testing::StartsWith(c.message)) << c.items;
        }
    }
}

TEST(GlobalSettingsJsonTest, SampleAppManifestReads) {
    // The path starts from KELVANE_SOURCE_DIR, so the test does not depend on the directory it is
    // run from.
    std::ifstream in(std::filesystem::path(KELVANE_SOURCE_DIR) / "examples/hello-app/vorn-manifest.json");
    std::stringstream text;
    text << in.rdbuf();
    const auto manifest = Context().Deserialize(text.str());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->Version, "1.0.0");
    ASSERT_TRUE(manifest->Settings.has_value());
    EXPECT_EQ(manifest->Settings->Groups->front()->Items->size(), 4u);
    // Compares the manifests and not the texts, so spacing and key order in the sample do not
    // matter.
    EXPECT_EQ(Context().Deserialize(Context().Serialize(*manifest)), manifest);
}

}  // namespace
