#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "app_services/app_settings.pb.h"
#include "app_services/services/app_permission.pb.h"
#include "core/validate.pb.h"
#include "support/HexBytes.h"
#include "webapi/permission.pb.h"

namespace kelvane::core {
namespace {

using google::protobuf::FileDescriptor;
using testing::Bytes;
using testing::Hex;

std::vector<std::string> Imports(const FileDescriptor* f) {
    std::vector<std::string> out;
    for (int i = 0; i < f->dependency_count(); ++i) out.push_back(f->dependency(i)->name());
    return out;
}

std::vector<std::string> Messages(const FileDescriptor* f) {
    std::vector<std::string> out;
    for (int i = 0; i < f->message_type_count(); ++i) out.push_back(f->message_type(i)->name());
    return out;
}

TEST(SchemaLayout, FilesPackagesImportsAndMessageOrder) {
    struct Case {
        const FileDescriptor* file;
        const char* name;
        const char* package;
        std::vector<std::string> imports;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {validate::FieldRules::descriptor()->file(),
         "core/validate.proto",
         "validate",
         {"google/protobuf/descriptor.proto"},
         {"FieldRules", "StringRules"}},
        {vorn::ChannelPermission::descriptor()->file(),
         "webapi/permission.proto",
         "vorn",
         {"google/protobuf/wrappers.proto"},
         {"ChannelPermission", "ChannelOverlayPermission", "CommunityPermission"}},
        {vorn::app::AppPermission::descriptor()->file(),
         "app_services/services/app_permission.proto",
         "vorn.app",
         {},
         {"AppPermission"}},
        {vorn::app::GlobalSettings::descriptor()->file(),
         "app_services/app_settings.proto",
         "vorn.app",
         {"app_services/services/app_enums.proto", "core/vorn_uuids.proto", "google/protobuf/timestamp.proto",
          "google/protobuf/wrappers.proto"},
         {"GlobalSettings", "GlobalSettingGroup", "GlobalSetting", "GlobalSettingText",
          "GlobalSettingChannelPicker", "GlobalSettingChannelGroupPicker", "GlobalSettingRoleOrMemberPicker",
          "GlobalSettingTimestampPicker", "GlobalSettingDate", "GlobalSettingDatePicker",
          "GlobalSettingTimeOfDay", "GlobalSettingTimePicker", "GlobalSettingColorPicker",
          "GlobalSettingNumber", "GlobalSettingCheckbox", "GlobalSettingSelect", "GlobalSettingSelectOption",
          "GlobalSettingButton"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.file->name(), c.name);
        EXPECT_EQ(c.file->package(), c.package);
        EXPECT_EQ(c.file->syntax(), FileDescriptor::SYNTAX_PROTO3);
        EXPECT_EQ(Imports(c.file), c.imports);
        EXPECT_EQ(Messages(c.file), c.messages);
        EXPECT_EQ(c.file->service_count(), 0);
    }
}

TEST(SchemaLayout, SettingOneofCasesAreTheMemberFieldNumbers) {
    const auto* item = vorn::app::GlobalSetting::descriptor()->FindOneofByName("item");
    ASSERT_NE(item, nullptr);
    const char* members[] = {"text",   "number",    "checkbox", "role_or_member", "channel", "channel_group",
                             "select", "timestamp", "time",     "date",           "color",   "button"};
    ASSERT_EQ(item->field_count(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(item->field(i)->name(), members[i]);
        EXPECT_EQ(item->field(i)->number(), 10 + i);
    }
    EXPECT_EQ(vorn::app::GlobalSetting::kButton, 21);
    EXPECT_EQ(vorn::app::GlobalSetting::ITEM_NOT_SET, 0);
}

TEST(ValidationOption, RulesTravelInsideFieldOptions) {
    EXPECT_EQ(validate::rules.number(), 1159);
    google::protobuf::FieldOptions options;
    options.MutableExtension(validate::rules)->set_required(true);
    EXPECT_EQ(Hex(options.SerializeAsString()), "BA 48 03 C8 01 01");

    google::protobuf::FieldOptions decoded;
    ASSERT_TRUE(decoded.ParseFromString(Bytes("BA 48 03 C8 01 01")));
    ASSERT_TRUE(decoded.HasExtension(validate::rules));
    EXPECT_TRUE(decoded.GetExtension(validate::rules).required());

    validate::FieldRules notRequired;
    EXPECT_EQ(notRequired.SerializeAsString(), "");
}

}  // namespace
}  // namespace kelvane::core
