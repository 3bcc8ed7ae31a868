/*
 * Compares the protobuf schemas compiled into the test binary with tables written out by hand. The
 * first test checks whole files, and the next turns the fields of the service messages into short
 * strings and compares those lists, so a renamed, renumbered, retyped or reordered field shows up
 * as a readable difference. The remaining tests pin oneof numbers, JSON names and the exact bytes
 * of the validation option. Everything is read through descriptors or generated constants, so an
 * intended schema change needs a matching change in these tables.
 */
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "app_services/app_settings.pb.h"
#include "app_services/services/app_permission.pb.h"
#include "app_services/services/app_services/app.pb.h"
#include "app_services/services/app_services/app_version.pb.h"
#include "core/validate.pb.h"
#include "support/HexBytes.h"
#include "webapi/permission.pb.h"

namespace kelvane::core {
namespace {

using google::protobuf::FileDescriptor;
using testing::Bytes;
using testing::Hex;

// Gives the import paths in the order the file declares them. The caller compares whole vectors,
// so swapping two import lines fails just as a missing import does.
std::vector<std::string> Imports(const FileDescriptor* f) {
    std::vector<std::string> out;
    for (int i = 0; i < f->dependency_count(); ++i) out.push_back(f->dependency(i)->name());
    return out;
}

// Lists top-level messages in declaration order. Nested types are not included; for the service
// messages the field test checks separately that there are none.
std::vector<std::string> Messages(const FileDescriptor* f) {
    std::vector<std::string> out;
    for (int i = 0; i < f->message_type_count(); ++i) out.push_back(f->message_type(i)->name());
    return out;
}

TEST(SchemaLayout, FilesPackagesImportsAndMessageOrder) {
    struct Case {
        // Reached through one message of the file, so a row needs a generated type but no lookup
        // by path.
        const FileDescriptor* file;
        const char* name;
        const char* package;
        std::vector<std::string> imports;
        std::vector<std::string> messages;
    };
    // An empty import list is a real expectation: app_permission.proto must import nothing. A new
    // message has to be added at the position where its schema file declares it, not at the end of
    // the list.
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
        {vorn::app::AppVersionGetRequest::descriptor()->file(),
         "app_services/services/app_services/app_version.proto",
         "vorn.app",
         {"app_services/app_settings.proto", "app_services/services/app_enums.proto", "core/vorn_uuids.proto",
          "core/semantic_version.proto", "google/protobuf/wrappers.proto", "webapi/permission.proto",
          "core/validate.proto"},
         {"AppVersionGetRequest", "AppVersionListRequest", "AppVersionDeleteRequest",
          "AppVersionDeleteResponse", "AppVersionUploadResponse", "AppVersionEditRequest",
          "AppVersionEditResponse", "AppVersionUploadMetadata", "AppVersionUploadRequest",
          "AppVersionGetResponse", "AppVersionListResponse", "AppVersionCreateRequest",
          "AppVersionCreateResponse", "AppVersionSetStatusRequest", "AppVersionSetStatusResponse",
          "AppVersionListStatusTimelineRequest", "AppVersionStatusTimelineResponse",
          "AppVersionListStatusTimelineResponse"}},
        {vorn::app::AppGetRequest::descriptor()->file(),
         "app_services/services/app_services/app.proto",
         "vorn.app",
         {"app_services/services/app_enums.proto", "app_services/services/app_permission.proto",
          "core/vorn_uuids.proto", "core/semantic_version.proto", "google/protobuf/wrappers.proto",
          "core/validate.proto", "webapi/permission.proto"},
         {"AppGetRequest",
          "AppGetResponse",
          "AppGetDevTokenRequest",
          "AppGetDevTokenResponse",
          "AppListRequest",
          "AppListResponse",
          "AppCreateRequest",
          "AppCreateResponse",
          "AppEditRequest",
          "AppEditResponse",
          "AppDeleteRequest",
          "AppDeleteResponse",
          "AppSetStatusRequest",
          "AppSetStatusResponse",
          "AppNameExistsRequest",
          "AppNameExistsResponse",
          "AppGenerateTokenRequest",
          "AppGenerateTokenResponse",
          "AppExistsRequest",
          "AppExistsResponse",
          "AppListStatusTimelineRequest",
          "AppStatusTimelineResponse",
          "AppListStatusTimelineResponse",
          "AppCommunity",
          "AppListCommunitiesResponse"}},
    };
    for (const Case& c : cases) {
        // Adds the schema path to any failure below, since the checks are the same for each row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.file->name(), c.name);
        EXPECT_EQ(c.file->package(), c.package);
        // Proto3 matters beyond style: it leaves default values off the wire and keeps unknown
        // enumeration numbers in the field.
        EXPECT_EQ(c.file->syntax(), FileDescriptor::SYNTAX_PROTO3);
        EXPECT_EQ(Imports(c.file), c.imports);
        EXPECT_EQ(Messages(c.file), c.messages);
        // The schemas hold messages only. Service definitions must not appear in these files, and
        // enumerations have to live in a file of their own.
        EXPECT_EQ(c.file->service_count(), 0);
        EXPECT_EQ(c.file->enum_type_count(), 0);
        // Counts extensions declared at file level. The single one is the rules option in
        // core/validate.proto, which Describe reads below.
        EXPECT_EQ(c.file->extension_count(), c.file->name() == "core/validate.proto" ? 1 : 0);
    }
}

// "number name [repeated ]type[ oneof name][ required]", the type by its full name.
std::string Describe(const google::protobuf::FieldDescriptor* f) {
    using google::protobuf::FieldDescriptor;
    // The result for a plain field looks like "7 notes string", and for a marked one "4 id
    // vorn.AppVersionUuid required". The table rows must match this spacing and order exactly.
    std::string out = std::to_string(f->number()) + " " + f->name() + " ";
    if (f->is_repeated()) out += "repeated ";
    // Messages and enumerations need their full name, because type_name would only say "message"
    // or "enum" and a switch from one identifier type to another would go unnoticed.
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        out += f->message_type()->full_name();
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
        out += f->enum_type()->full_name();
    } else {
        // type_name is the schema keyword, so string and bytes stay distinct although both have
        // the same C++ type category. It also separates int32 from other 32-bit encodings such as
        // sint32.
        out += f->type_name();
    }
    // containing_oneof also reports the synthetic oneof that proto3 creates for an optional field,
    // so adding that keyword would change the text here too.
    if (f->containing_oneof() != nullptr) out += " oneof " + f->containing_oneof()->name();
    // Needs both the option and a true value: a field whose rules leave required unset gets no
    // mark.
    if (f->options().HasExtension(validate::rules) && f->options().GetExtension(validate::rules).required())
        out += " required";
    return out;
}

// Puts the two identity fields shared by many requests in front of the fields particular to one
// message. The list is taken by value, so the insertion works on the function's own copy. An empty
// list is valid and gives just those two fields, as for AppListRequest.
std::vector<std::string> Requester(std::vector<std::string> rest) {
    rest.insert(rest.begin(), {"1 app_organization_id vorn.AppOrganizationUuid", "2 user_id vorn.UserUuid"});
    return rest;
}

// Every field of both service schemas, with the numbers, types and required marks the portal expects.
// Numbers are listed in declaration order, which must also be ascending.
TEST(SchemaLayout, ServiceMessageFields) {
    struct Case {
        // The name without its package; the loop adds "vorn.app." before looking it up.
        const char* message;
        std::vector<std::string> fields;
    };
    // An empty list stands for a message without fields. AppVersionCreateRequest is written out in
    // full because its organization and user ids have numbers 5 and 6 and are required, so the
    // Requester prefix would not fit.
    const Case cases[] = {
        {"AppVersionGetRequest",
         Requester({"4 id vorn.AppVersionUuid required", "5 app_id vorn.AppUuid required"})},
        {"AppVersionListRequest", Requester({"4 app_id vorn.AppUuid required"})},
        {"AppVersionDeleteRequest",
         Requester({"4 id vorn.AppVersionUuid required", "5 app_id vorn.AppUuid required",
                    "6 app_version vorn.SemanticVersion required"})},
        {"AppVersionDeleteResponse", {}},
        {"AppVersionUploadResponse", {"4 id vorn.AppVersionUuid"}},
        {"AppVersionEditRequest",
         Requester({"4 id vorn.AppVersionUuid required", "5 app_id vorn.AppUuid", "7 notes string"})},
        {"AppVersionEditResponse", {}},
        {"AppVersionUploadMetadata",
         {"3 filename string", "4 server_entry_point string", "9 total_size int64",
          "10 app_id vorn.AppUuid required", "11 app_version_id vorn.AppVersionUuid required",
          "12 app_version vorn.SemanticVersion required", "13 api_version vorn.SemanticVersion required",
          "14 community_permission vorn.CommunityPermission", "15 channel_permission vorn.ChannelPermission",
          "16 settings vorn.app.GlobalSettings"}},
        {"AppVersionUploadRequest",
         Requester({"4 metadata vorn.app.AppVersionUploadMetadata oneof data", "5 chunk bytes oneof data"})},
        {"AppVersionGetResponse",
         {"4 id vorn.AppVersionUuid required", "5 app_id vorn.AppUuid required",
          "6 app_version vorn.SemanticVersion required", "7 api_version vorn.SemanticVersion required",
          "8 app_version_status vorn.app.AppVersionStatus required", "9 has_released bool",
          "10 notes string"}},
        {"AppVersionListResponse", {"4 app_versions repeated vorn.app.AppVersionGetResponse"}},
        {"AppVersionCreateRequest",
         {"4 app_id vorn.AppUuid required", "5 app_organization_id vorn.AppOrganizationUuid required",
          "6 user_id vorn.UserUuid required", "7 app_version vorn.SemanticVersion required",
          "8 api_version vorn.SemanticVersion required", "9 manifest string required"}},
        {"AppVersionCreateResponse", {"4 id vorn.AppVersionUuid"}},
        {"AppVersionSetStatusRequest",
         Requester({"4 app_id vorn.AppUuid", "5 id vorn.AppVersionUuid",
                    "6 app_version_status vorn.app.AppVersionStatus", "7 note google.protobuf.StringValue"})},
        {"AppVersionSetStatusResponse", {}},
        {"AppVersionListStatusTimelineRequest",
         Requester({"4 app_id vorn.AppUuid required", "5 id vorn.AppVersionUuid"})},
        {"AppVersionStatusTimelineResponse",
         {"1 id vorn.UnknownUuid", "2 app_id vorn.AppUuid", "3 app_version_id vorn.AppVersionUuid",
          "5 app_version_status vorn.app.AppVersionStatus", "6 note google.protobuf.StringValue",
          "7 agent_name string", "8 agent_user_id vorn.UserUuid"}},
        {"AppVersionListStatusTimelineResponse",
         {"1 timelines repeated vorn.app.AppVersionStatusTimelineResponse"}},

        {"AppGetRequest", Requester({"4 id vorn.AppUuid required"})},
        {"AppGetResponse",
         {"4 id vorn.AppUuid", "5 app_organization_id vorn.AppOrganizationUuid",
          "6 app_status vorn.app.AppStatus", "7 name string", "8 description string",
          "9 app_category vorn.app.AppCategory", "10 is_public bool", "11 app_type vorn.app.AppType",
          "12 icon_asset_uri string", "13 banner_asset_uri string",
          "14 screenshot_asset_uris repeated string", "20 app_version vorn.SemanticVersion",
          "21 api_version vorn.SemanticVersion", "30 community_permission vorn.CommunityPermission",
          "31 channel_permission vorn.ChannelPermission", "32 app_permission vorn.app.AppPermission"}},
        {"AppGetDevTokenRequest", Requester({"4 id vorn.AppUuid required"})},
        {"AppGetDevTokenResponse", {"4 token string"}},
        {"AppListRequest", Requester({})},
        {"AppListResponse", {"4 apps repeated vorn.app.AppGetResponse"}},
        {"AppCreateRequest", Requester({"4 name string", "5 app_type vorn.app.AppType"})},
        {"AppCreateResponse", {"4 id vorn.AppUuid"}},
        {"AppEditRequest",
         Requester({"4 id vorn.AppUuid required", "7 name string", "8 description string",
                    "9 app_category vorn.app.AppCategory", "10 is_public bool", "11 price int32",
                    "12 icon_asset_token string", "13 banner_asset_token string",
                    "14 screenshot_assets repeated string", "15 app_version_id vorn.AppVersionUuid"})},
        {"AppEditResponse",
         {"4 id vorn.AppUuid", "5 app_organization_id vorn.AppOrganizationUuid", "12 icon_asset_uri string",
          "13 banner_asset_uri string", "14 screenshot_asset_uris repeated string"}},
        {"AppDeleteRequest", Requester({"4 id vorn.AppUuid"})},
        {"AppDeleteResponse", {}},
        {"AppSetStatusRequest", Requester({"4 id vorn.AppUuid", "5 app_status vorn.app.AppStatus",
                                           "6 note google.protobuf.StringValue"})},
        {"AppSetStatusResponse", {}},
        {"AppNameExistsRequest", Requester({"4 id vorn.AppUuid", "5 name string"})},
        {"AppNameExistsResponse", {"4 exists bool", "5 id vorn.AppUuid"}},
        {"AppGenerateTokenRequest",
         Requester({"3 app_id vorn.AppUuid", "4 app_version_id vorn.AppVersionUuid"})},
        {"AppGenerateTokenResponse", {"4 token string"}},
        {"AppExistsRequest", Requester({"4 id vorn.AppUuid"})},
        {"AppExistsResponse", {"4 exists bool", "5 id vorn.AppUuid"}},
        {"AppListStatusTimelineRequest", Requester({"4 id vorn.AppUuid"})},
        {"AppStatusTimelineResponse",
         {"1 id vorn.UnknownUuid", "2 app_id vorn.AppUuid", "4 app_status vorn.app.AppStatus",
          "6 note google.protobuf.StringValue", "7 agent_name string"}},
        {"AppListStatusTimelineResponse", {"1 timelines repeated vorn.app.AppStatusTimelineResponse"}},
        {"AppCommunity", {"1 community_id vorn.CommunityUuid", "2 name string"}},
        {"AppListCommunitiesResponse", {"3 communities repeated vorn.app.AppCommunity"}},
    };
    // The generated pool knows the schemas whose generated code is linked into this binary, so
    // messages can be found by name without mentioning their C++ types.
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto* m = pool->FindMessageTypeByName(std::string("vorn.app.") + c.message);
        // A failed ASSERT ends the whole test, including later rows. It has to, because the
        // pointer is used right after it.
        ASSERT_NE(m, nullptr);
        std::vector<std::string> fields;
        // Protobuf field numbers start at 1, so 0 lets any first field pass. For
        // AppVersionEditRequest the values run 1, 2, 4, 5, 7: gaps are allowed, a step back is
        // not.
        int previous = 0;
        for (int i = 0; i < m->field_count(); ++i) {
            // Indexing follows declaration order, not numeric order, which is what gives the
            // ascending check below its meaning.
            const auto* f = m->field(i);
            fields.push_back(Describe(f));
            EXPECT_GT(f->number(), previous);
            previous = f->number();
            // Plain proto3 fields: no explicit presence, no custom JSON name.
            EXPECT_FALSE(f->has_optional_keyword()) << f->name();
            EXPECT_FALSE(f->has_json_name()) << f->name();
        }
        // Compares length and order as well as content, so a field added to the schema fails until
        // its row lists it.
        EXPECT_EQ(fields, c.fields);
        // A map field would also fail here, since protobuf represents each map by a generated
        // nested entry type.
        EXPECT_EQ(m->nested_type_count(), 0);
        EXPECT_EQ(m->enum_type_count(), 0);
        // Synthetic oneofs are included in this count, so the expected 0 rules out optional fields
        // as well as real oneofs. Only the upload request has one, called data.
        EXPECT_EQ(m->oneof_decl_count(), std::string(c.message) == "AppVersionUploadRequest" ? 1 : 0);
    }
}

TEST(SchemaLayout, UploadOneofAndJsonNames) {
    using vorn::app::AppVersionUploadRequest;
    const auto* data = AppVersionUploadRequest::descriptor()->FindOneofByName("data");
    // Stops before the null pointer would be used if the oneof were renamed or removed.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->field_count(), 2);
    // The generated case constants equal the field numbers of the members, so code that switches
    // on the case depends on 4 and 5 staying as they are.
    EXPECT_EQ(AppVersionUploadRequest::kMetadata, 4);
    EXPECT_EQ(AppVersionUploadRequest::kChunk, 5);
    // Zero can mark the unset state because no field may have the number 0.
    EXPECT_EQ(AppVersionUploadRequest::DATA_NOT_SET, 0);

    const auto* metadata = vorn::app::AppVersionUploadMetadata::descriptor();
    // With no custom name set, protobuf derives the JSON name by dropping each underscore and
    // capitalizing the next letter: app_version_id becomes appVersionId. Renaming a schema field
    // therefore changes its JSON form too.
    EXPECT_EQ(metadata->FindFieldByName("app_version_id")->json_name(), "appVersionId");
    EXPECT_EQ(metadata->FindFieldByName("server_entry_point")->json_name(), "serverEntryPoint");
}

TEST(SchemaLayout, SettingOneofCasesAreTheMemberFieldNumbers) {
    const auto* item = vorn::app::GlobalSetting::descriptor()->FindOneofByName("item");
    ASSERT_NE(item, nullptr);
    // In declaration order, which here is also the numeric order from 10 to 21.
    const char* members[] = {"text",   "number",    "checkbox", "role_or_member", "channel", "channel_group",
                             "select", "timestamp", "time",     "date",           "color",   "button"};
    // Fixes the count before the loop, so the index stays within both the oneof and the array
    // above.
    ASSERT_EQ(item->field_count(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(item->field(i)->name(), members[i]);
        // Position and number move together: text at index 0 is 10, number at 1 is 11, and button
        // at 11 is 21. Inserting a member in the middle would shift the later ones and fail here.
        EXPECT_EQ(item->field(i)->number(), 10 + i);
    }
    // Ties the generated C++ constant to the number that the loop read from the descriptor.
    EXPECT_EQ(vorn::app::GlobalSetting::kButton, 21);
    EXPECT_EQ(vorn::app::GlobalSetting::ITEM_NOT_SET, 0);
}

TEST(ValidationOption, RulesTravelInsideFieldOptions) {
    // This number is part of the encoded key of the option, so changing it would make options
    // already written with 1159 unreadable as rules.
    EXPECT_EQ(validate::rules.number(), 1159);
    google::protobuf::FieldOptions options;
    options.MutableExtension(validate::rules)->set_required(true);
    // BA 48 is the varint 9274 = 1159 * 8 + 2, the key of a length-delimited field, and 03 is the
    // length of the nested message. Inside it, C8 01 is 200 = 25 * 8 + 0, so required is field 25
    // as a varint, and the last 01 is true.
    EXPECT_EQ(Hex(options.SerializeAsString()), "BA 48 03 C8 01 01");

    google::protobuf::FieldOptions decoded;
    // Starts from literal bytes rather than the output above, so reading is tested on its own and
    // an encoding error cannot cancel out a decoding error.
    ASSERT_TRUE(decoded.ParseFromString(Bytes("BA 48 03 C8 01 01")));
    // Presence is checked first because GetExtension returns a default instance when the extension
    // is absent, which would blur a missing option with one whose required is false.
    ASSERT_TRUE(decoded.HasExtension(validate::rules));
    EXPECT_TRUE(decoded.GetExtension(validate::rules).required());

    validate::FieldRules notRequired;
    // A rules message with nothing set takes no bytes, so an unset required leaves no trace on the
    // wire.
    EXPECT_EQ(notRequired.SerializeAsString(), "");
}

}  // namespace
}  // namespace kelvane::core
