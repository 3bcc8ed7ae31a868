/*
 * Runs manifest JSON through deserializing, validation and mapping, and compares the protobuf
 * bytes that come out at the end. MapFirstSetting places one setting in a minimal manifest and
 * returns either the hex of the mapped setting or the text of the exception, so both kinds of
 * outcome fit in one table. The second test does the same for permissions, without the validation
 * step.
 */
#include <string>

#include <gtest/gtest.h>

#include "RecordingConsole.h"
#include "core/VornGuidKinds.h"
#include "manifest/AppManifestJsonSerializerContext.h"
#include "manifest/AppManifestValidation.h"
#include "manifest/AppPermissionMapper.h"
#include "manifest/GlobalSettingsMapper.h"
#include "support/HexBytes.h"

namespace kelvane::manifest {
namespace {

using kelvane::testing::Hex;

// A manifest text as a user writes it, read, validated and mapped the way verify and push do.
std::string MapFirstSetting(const std::string& settingJson) {
    // The setting becomes the sole item of the sole group, which is why groups(0).items(0) below
    // finds it.
    const std::string document = R"({"version":"1.0.0","id":"0192f1e4-8a3b-7c09-9d2e-4f5a6b7c8d9e",)"
                                 R"("package":{"server":{"launch":"main.js"}},)"
                                 R"("settings":{"groups":[{"key":"g","items":[)" +
                                 settingJson + "]}]}}";
    const auto manifest = AppManifestJson::AppManifestJsonSerializerContext::Default().Deserialize(document);
    if (!manifest.has_value()) return "no manifest";
    // Reading and validation stay outside the try block: an exception from them fails the test, so
    // the error texts in the table can only arise while parsing the id, mapping or encoding.
    Validate(*manifest);
    try {
        const auto app = core::AppGuid::Parse(*manifest->Id);
        const auto settings = GlobalSettingsMapper::ToGlobalSettings(*manifest->Settings, app);
        return Hex(settings.groups(0).items(0).SerializeAsString());
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(ManifestMappingRoad, SettingsReadFromJsonMapToTheirBytes) {
    struct Case {
        const char* setting;
        const char* expected;
    };
    // Absent and null descriptions write nothing, while an empty one is kept as 1A 00. An empty
    // kind object still selects its kind, as 62 00 does for the checkbox. Numbers are not range
    // checked on this road: 25 hours pass through as 08 19. With both text and select given, just
    // the select remains. A null title or option value gives the "Value cannot be null" text, a
    // null list or list element the "Object reference" one.
    const Case cases[] = {
        {R"({"key":"k"})", "0A 01 6B"},
        {R"({"key":"k","description":""})", "0A 01 6B 1A 00"},
        {R"({"key":"k","description":null})", "0A 01 6B"},
        {R"({"key":"k","checkbox":{}})", "0A 01 6B 62 00"},
        {R"({"key":"k","checkbox":{"defaultValue":false}})", "0A 01 6B 62 02 32 00"},
        {R"({"key":"k","number":{"step":0.5}})", "0A 01 6B 5A 0B 42 09 09 00 00 00 00 00 00 E0 3F"},
        {R"({"key":"k","roleOrMember":{}})", "0A 01 6B 6A 00"},
        {R"({"key":"k","roleOrMember":{"selectBehavior":"roleMultiAndUserMulti"}})", "0A 01 6B 6A 02 28 05"},
        {R"({"key":"k","timestamp":{}})", "0A 01 6B 8A 01 00"},
        {R"({"key":"k","date":{"value":{"year":2030}}})", "0A 01 6B 9A 01 05 22 03 20 EE 0F"},
        {R"({"key":"k","date":{}})", "0A 01 6B 9A 01 00"},
        {R"({"key":"k","time":{"defaultValue":{"hours":25}}})", "0A 01 6B 92 01 04 32 02 08 19"},
        {R"({"key":"k","select":{"options":[{"key":"a"}]}})", "0A 01 6B 82 01 05 3A 03 2A 01 61"},
        {R"({"key":"k","text":{},"select":{}})", "0A 01 6B 82 01 00"},
        {R"({"key":"k","channel":{"channelIds":["0192f1e4-8a3b-7c04-9d2e-4f5a6b7c8d9e"]}})",
         "0A 01 6B 72 14 32 12 09 04 7C 3B 8A E4 F1 92 01 11 9E 8D 7C 6B 5A 4F 2E 9D"},
        {R"({"key":"k","title":null})", "Value cannot be null. (Parameter 'value')"},
        {R"({"key":"k","select":{"options":[{"value":null}]},"button":{}})",
         "Value cannot be null. (Parameter 'value')"},
        {R"({"key":"k","roleOrMember":{"userIds":null}})",
         "Object reference not set to an instance of an object."},
        {R"({"key":"k","select":{"options":[null]}})",
         "Object reference not set to an instance of an object."},
        {R"(null)", "Object reference not set to an instance of an object."},
    };
    for (const Case& c : cases) EXPECT_EQ(MapFirstSetting(c.setting), c.expected) << c.setting;
}

TEST(ManifestMappingRoad, PermissionsReadFromJsonGrantChannelView) {
    const auto manifest = AppManifestJson::AppManifestJsonSerializerContext::Default().Deserialize(
        R"({"permissions":{"channel":{"manageFiles":true},"community":{"kick":true}}})");
    ASSERT_TRUE(manifest.has_value());
    const auto mapped = MapPermissions(manifest->Permissions);
    ASSERT_TRUE(mapped.Channel.has_value() && mapped.Community.has_value());
    // 60 01 is the channel view flag, field 12, which the JSON never mentions; E8 01 01 is field
    // 29, the requested flag.
    EXPECT_EQ(Hex(mapped.Channel->SerializeAsString()), "60 01 E8 01 01");
    EXPECT_EQ(Hex(mapped.Community->SerializeAsString()), "98 01 01");

    const auto none = AppManifestJson::AppManifestJsonSerializerContext::Default().Deserialize(R"({})");
    ASSERT_TRUE(none.has_value());
    // Without a channel section no channel message is made, so the view flag is not granted on its
    // own.
    EXPECT_FALSE(MapPermissions(none->Permissions).Channel.has_value());
}

}  // namespace
}  // namespace kelvane::manifest
