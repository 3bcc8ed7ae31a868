/*
 * Pins the wire format of the generated protobuf messages to exact bytes, and the decoding and
 * merging behaviour that goes with it. Golden tables pair a function that builds a message with
 * its expected hex, and CheckGolden takes each pair through encoding and back. Decode tables start
 * from hex input instead, and CheckDecode compares what a blank message encodes to after parsing
 * it. The remaining tests inspect oneof cases, refused input and MergeFrom directly, where bytes
 * alone would not show the rule.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app_services/app_settings.pb.h"
#include "app_services/services/app_permission.pb.h"
#include "app_services/services/app_services/app.pb.h"
#include "app_services/services/app_services/app_version.pb.h"
#include "core/MessageOps.h"
#include "core/semantic_version.pb.h"
#include "core/validate.pb.h"
#include "core/vorn_uuids.pb.h"
#include "support/HexBytes.h"
#include "webapi/permission.pb.h"

namespace kelvane::core {
namespace {

using google::protobuf::Message;
using testing::Bytes;
using testing::Hex;
using namespace vorn::app;

// M has to be named by the caller, because a generic lambda gives nothing to deduce it from. The
// result is handed back as the base Message, so one table can hold messages of different types.
template <class M>
std::unique_ptr<Message> Make(std::function<void(M&)> fill) {
    auto m = std::make_unique<M>();
    fill(*m);
    return m;
}

// The hex is compared as a string with the output of Hex, so it must keep that form: upper-case
// pairs with one space between them. The build function runs when the case is checked, not when
// the table is made.
struct GoldenCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> build;
    const char* hex;
};

// Each message encodes to the exact bytes, measures their length, and decodes back to an equal
// message that encodes the same way again.
void CheckGolden(const GoldenCase& c) {
    SCOPED_TRACE(c.name);
    const auto message = c.build();
    const std::string bytes = message->SerializeAsString();
    EXPECT_EQ(Hex(bytes), c.hex);
    EXPECT_EQ(message->ByteSizeLong(), bytes.size());
    // New() gives an empty message of the same concrete type, which the base pointer alone does
    // not reveal.
    std::unique_ptr<Message> decoded(message->New());
    // Parsing starts from the expected hex and not from the bytes just produced, so a wrong
    // encoding cannot hide a decoding error. A failed assertion leaves this function only, and the
    // caller's loop goes on with the next case.
    ASSERT_TRUE(decoded->ParseFromString(Bytes(c.hex)));
    EXPECT_TRUE(MessageEquals(*decoded, *message)) << ToDiagnosticString(*decoded);
    EXPECT_EQ(MessageHash(*decoded), MessageHash(*message));
    EXPECT_EQ(Hex(decoded->SerializeAsString()), c.hex);
}

// The blank function supplies the message type to parse into. The re-encoded hex differs from the
// input where decoding reorders, merges or drops something.
struct DecodeCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> blank;
    const char* input;
    const char* reencoded;
};

// The input decodes into a blank message that encodes to the expected bytes.
void CheckDecode(const DecodeCase& c) {
    SCOPED_TRACE(c.name);
    auto m = c.blank();
    ASSERT_TRUE(m->ParseFromString(Bytes(c.input)));
    EXPECT_EQ(Hex(m->SerializeAsString()), c.reencoded);
}

// Fields 10 and 12 to 15 have one-byte tags and take 2 bytes each with their value, 10 in total.
// Fields 16 to 31 need two-byte tags and take 3 bytes each, 48 in total, which makes 58.
const char* kAllChannelFlags =
    "50 01 60 01 68 01 70 01 78 01 80 01 01 88 01 01 90 01 01 98 01 01 A0 01 01 A8 01 01 B0 01 01 B8 01 01 "
    "C0 01 01 C8 01 01 D0 01 01 D8 01 01 E0 01 01 E8 01 01 F0 01 01 F8 01 01";

TEST(GoldenBytes, IdentifierMessagesAndVersion) {
    // A half or version part that is zero is left out of the bytes, so a default message encodes
    // to nothing.
    const GoldenCase cases[] = {
        {"default", [] { return std::make_unique<vorn::AppUuid>(); }, ""},
        {"both halves",
         [] {
             return Make<vorn::AppUuid>([](auto& m) {
                 // The halves are fixed 64-bit fields, written with the lowest byte first:
                 // 0x0123456789ABCDEF becomes EF CD AB 89 67 45 23 01 after the tag 09.
                 m.set_high64(0x0123456789ABCDEFull);
                 m.set_low64(1);
             });
         },
         "09 EF CD AB 89 67 45 23 01 11 01 00 00 00 00 00 00 00"},
        {"high only", [] { return Make<vorn::UserUuid>([](auto& m) { m.set_high64(9); }); },
         "09 09 00 00 00 00 00 00 00"},
        {"low only", [] { return Make<vorn::ChannelUuid>([](auto& m) { m.set_low64(~0ull); }); },
         "11 FF FF FF FF FF FF FF FF"},
        {"version 1.0.3",
         [] {
             return Make<vorn::SemanticVersion>([](auto& m) {
                 // Minor stays zero and is not written, so B8 01 for the patch follows directly on
                 // the major number.
                 m.set_major(1);
                 m.set_patch(3);
             });
         },
         "A8 01 01 B8 01 03"},
        {"version 300.2.0",
         [] {
             return Make<vorn::SemanticVersion>([](auto& m) {
                 // 300 needs two varint bytes: the low seven bits are 0x2C, sent as AC with the
                 // continuation bit, and the remaining 2 follows as 02.
                 m.set_major(300);
                 m.set_minor(2);
             });
         },
         "A8 01 AC 02 B0 01 02"},
        {"required rule", [] { return Make<validate::FieldRules>([](auto& m) { m.set_required(true); }); },
         "C8 01 01"},
        {"string rule max", [] { return Make<validate::StringRules>([](auto& m) { m.set_max_len(3); }); },
         "18 03"},
    };
    for (const auto& c : cases) CheckGolden(c);
}

TEST(GoldenBytes, PermissionSets) {
    const GoldenCase cases[] = {
        {"channel default", [] { return std::make_unique<vorn::ChannelPermission>(); }, ""},
        {"channel view",
         [] { return Make<vorn::ChannelPermission>([](auto& m) { m.set_channel_view(true); }); }, "60 01"},
        {"channel app kick",
         [] { return Make<vorn::ChannelPermission>([](auto& m) { m.set_channel_app_kick(true); }); },
         "F8 01 01"},
        {"channel all flags",
         [] {
             auto m = std::make_unique<vorn::ChannelPermission>();
             const auto* d = m->GetDescriptor();
             // Reflection sets the flags in place of one call per field, so a flag added to the
             // message changes the bytes and fails this case. SetBool requires a bool field, so a
             // field of another type would break the loop itself.
             for (int i = 0; i < d->field_count(); ++i)
                 m->GetReflection()->SetBool(m.get(), d->field(i), true);
             return m;
         },
         kAllChannelFlags},
        {"overlay present false",
         [] {
             // Calling the mutable accessor is enough to make the wrapper present. Its false value
             // is not written, which leaves length 0: present and false is 52 00, whereas absent
             // would be no bytes at all.
             return Make<vorn::ChannelOverlayPermission>([](auto& m) { m.mutable_channel_full_control(); });
         },
         "52 00"},
        {"overlay present true",
         [] {
             // The wrapper now has content: length 2, then its own field 1 set to 1.
             return Make<vorn::ChannelOverlayPermission>(
                 [](auto& m) { m.mutable_channel_full_control()->set_value(true); });
         },
         "52 02 08 01"},
        {"overlay two-byte key",
         [] {
             // This is field 31 with a length-delimited value, so the tag is 31 * 8 + 2 = 250,
             // which as a varint is FA 01.
             return Make<vorn::ChannelOverlayPermission>(
                 [](auto& m) { m.mutable_channel_app_kick()->set_value(true); });
         },
         "FA 01 02 08 01"},
        {"community manage roles",
         [] { return Make<vorn::CommunityPermission>([](auto& m) { m.set_community_manage_roles(true); }); },
         "58 01"},
        {"community full control and apps",
         [] {
             return Make<vorn::CommunityPermission>([](auto& m) {
                 // Fields 18 and 23 both lie above 15, so each flag costs three bytes.
                 m.set_community_full_control(true);
                 m.set_community_manage_apps(true);
             });
         },
         "90 01 01 B8 01 01"},
        {"app network", [] { return Make<AppPermission>([](auto& m) { m.set_has_network(true); }); },
         "08 01"},
    };
    for (const auto& c : cases) CheckGolden(c);
    EXPECT_EQ(Bytes(kAllChannelFlags).size(), 58u);
}

TEST(GoldenBytes, SettingsForm) {
    // Submessages keep their presence even when empty: each appears as a tag and length 0. Plain
    // scalar fields at their default value are left out instead. The kinds of a setting rely on
    // this, as an empty kind still says which one was chosen.
    const GoldenCase cases[] = {
        {"default form", [] { return std::make_unique<GlobalSettings>(); }, ""},
        {"app id present and zero", [] { return Make<GlobalSettings>([](auto& m) { m.mutable_app_id(); }); },
         "2A 00"},
        {"one default group", [] { return Make<GlobalSettings>([](auto& m) { m.add_groups(); }); }, "3A 00"},
        {"group item", [] { return Make<GlobalSettingGroup>([](auto& m) { m.add_items(); }); }, "42 00"},
        {"group key", [] { return Make<GlobalSettingGroup>([](auto& m) { m.set_key("k"); }); }, "2A 01 6B"},
        {"empty description", [] { return Make<GlobalSetting>([](auto& m) { m.mutable_description(); }); },
         "1A 00"},
        {"required", [] { return Make<GlobalSetting>([](auto& m) { m.set_required(true); }); }, "20 01"},
        {"negative order", [] { return Make<GlobalSetting>([](auto& m) { m.set_order_by(-1); }); },
         "28 FF FF FF FF FF FF FF FF FF 01"},
        {"empty text kind", [] { return Make<GlobalSetting>([](auto& m) { m.mutable_text(); }); }, "52 00"},
        {"empty channel group kind",
         [] { return Make<GlobalSetting>([](auto& m) { m.mutable_channel_group(); }); }, "7A 00"},
        {"empty select kind", [] { return Make<GlobalSetting>([](auto& m) { m.mutable_select(); }); },
         "82 01 00"},
        {"empty button kind", [] { return Make<GlobalSetting>([](auto& m) { m.mutable_button(); }); },
         "AA 01 00"},
        {"whole form",
         [] {
             // The lengths nest from the inside out. The setting takes 3 bytes for its key, 3 for
             // its title and 2 for the empty checkbox, so 08. The group adds 3 bytes for its own
             // key and 2 for the item's tag and length, 13 in total, so 0D.
             return Make<GlobalSettings>([](auto& m) {
                 m.mutable_app_id()->set_high64(9);
                 auto* g = m.add_groups();
                 g->set_key("g");
                 auto* s = g->add_items();
                 s->set_key("k");
                 s->set_title("t");
                 s->mutable_checkbox();
             });
         },
         "2A 09 09 09 00 00 00 00 00 00 00 3A 0D 2A 01 67 42 08 0A 01 6B 12 01 74 62 00"},
    };
    for (const auto& c : cases) CheckGolden(c);
}

TEST(GoldenBytes, SettingKinds) {
    // The wrapper cases separate a missing value from one that equals the default. A minimum of
    // 0.0 leaves an empty wrapper, 32 00, but -0.0 has its sign bit set and is written in full, so
    // the two zeros stay distinct on the wire.
    const GoldenCase cases[] = {
        {"text value empty", [] { return Make<GlobalSettingText>([](auto& m) { m.mutable_value(); }); },
         "2A 00"},
        {"text value ab",
         [] { return Make<GlobalSettingText>([](auto& m) { m.mutable_value()->set_value("ab"); }); },
         "2A 04 0A 02 61 62"},
        {"number min 1.5",
         [] { return Make<GlobalSettingNumber>([](auto& m) { m.mutable_min_value()->set_value(1.5); }); },
         "32 09 09 00 00 00 00 00 00 F8 3F"},
        {"number min 0.0",
         [] { return Make<GlobalSettingNumber>([](auto& m) { m.mutable_min_value()->set_value(0.0); }); },
         "32 00"},
        {"number min -0.0",
         [] { return Make<GlobalSettingNumber>([](auto& m) { m.mutable_min_value()->set_value(-0.0); }); },
         "32 09 09 00 00 00 00 00 00 00 80"},
        {"checkbox value", [] { return Make<GlobalSettingCheckbox>([](auto& m) { m.set_value(true); }); },
         "28 01"},
        {"checkbox default false",
         [] { return Make<GlobalSettingCheckbox>([](auto& m) { m.mutable_default_value(); }); }, "32 00"},
        {"checkbox default true",
         [] {
             return Make<GlobalSettingCheckbox>([](auto& m) { m.mutable_default_value()->set_value(true); });
         },
         "32 02 08 01"},
        {"picker behaviour 5",
         [] {
             return Make<GlobalSettingRoleOrMemberPicker>(
                 [](auto& m) { m.set_select_behavior(ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLES_AND_USERS); });
         },
         "28 05"},
        {"picker behaviour 9",
         [] {
             // The cast produces a number the enum does not declare. Such values are kept and
             // written as they are, here as 09, and survive the way back.
             return Make<GlobalSettingRoleOrMemberPicker>(
                 [](auto& m) { m.set_select_behavior(static_cast<RoleOrMemberPickerBehavior>(9)); });
         },
         "28 09"},
        {"picker behaviour -1",
         [] {
             // Negative enum values are sign-extended to 64 bits before encoding, so -1 takes ten
             // varint bytes after the tag.
             return Make<GlobalSettingRoleOrMemberPicker>(
                 [](auto& m) { m.set_select_behavior(static_cast<RoleOrMemberPickerBehavior>(-1)); });
         },
         "28 FF FF FF FF FF FF FF FF FF 01"},
        {"picker ids",
         [] {
             return Make<GlobalSettingRoleOrMemberPicker>([](auto& m) {
                 // The user id has one half set and takes 9 bytes. The role id added next is left
                 // empty, yet it still counts as a list element and is written as 3A 00.
                 m.add_user_ids()->set_high64(1);
                 m.add_community_role_ids();
             });
         },
         "32 09 09 01 00 00 00 00 00 00 00 3A 00"},
        {"channel picker",
         [] {
             return Make<GlobalSettingChannelPicker>([](auto& m) {
                 m.set_multi_select(true);
                 m.add_channel_ids()->set_high64(4);
             });
         },
         "28 01 32 09 09 04 00 00 00 00 00 00 00"},
        {"date",
         [] {
             return Make<GlobalSettingDate>([](auto& m) {
                 // 2024 is 15 * 128 + 104, so its varint is E8 0F. The day 31 fits in one byte,
                 // 1F.
                 m.set_year(2024);
                 m.set_month(1);
                 m.set_day(31);
             });
         },
         "20 E8 0F 28 01 30 1F"},
        {"date without month",
         [] {
             return Make<GlobalSettingDate>([](auto& m) {
                 // The missing month leaves no trace: the bytes go from the year, field 4,
                 // straight to the day, field 6.
                 m.set_year(2024);
                 m.set_day(31);
             });
         },
         "20 E8 0F 30 1F"},
        {"date picker zero value",
         [] { return Make<GlobalSettingDatePicker>([](auto& m) { m.mutable_value(); }); }, "22 00"},
        {"time picker zero default",
         [] { return Make<GlobalSettingTimePicker>([](auto& m) { m.mutable_default_value(); }); }, "32 00"},
        {"time of day",
         [] {
             return Make<GlobalSettingTimeOfDay>([](auto& m) {
                 // The message accepts 25 hours, since encoding does no range check. The minutes
                 // are zero and therefore skipped.
                 m.set_hours(25);
                 m.set_seconds(2);
             });
         },
         "08 19 18 02"},
        {"select values",
         [] {
             return Make<GlobalSettingSelect>([](auto& m) {
                 // Repeated strings are not packed: each value has its own tag and length, in the
                 // order added.
                 m.add_values("a");
                 m.add_values("b");
             });
         },
         "32 01 61 32 01 62"},
        {"select option",
         [] {
             return Make<GlobalSettingSelectOption>([](auto& m) {
                 m.set_key("k");
                 m.set_value("v");
             });
         },
         "2A 01 6B 32 01 76"},
        {"empty select option", [] { return std::make_unique<GlobalSettingSelectOption>(); }, ""},
        {"timestamp kind as sent", [] { return std::make_unique<GlobalSettingTimestampPicker>(); }, ""},
        {"color default",
         [] {
             return Make<GlobalSettingColorPicker>(
                 [](auto& m) { m.mutable_default_value()->set_value("#fff"); });
         },
         "32 06 0A 04 23 66 66 66"},
        {"button", [] { return Make<GlobalSettingButton>([](auto& m) { m.set_title("go"); }); },
         "2A 02 67 6F"},
    };
    for (const auto& c : cases) CheckGolden(c);
}

// The identifier whose halves are the big-endian bytes 01..08 and 11..18.
template <class Id>
void SetSampleId(Id& id) {
    // Every byte of the sample is different, so a swapped half or a wrong byte order shows up in
    // the hex.
    id.set_high64(0x0102030405060708ull);
    id.set_low64(0x1112131415161718ull);
}

// Tag 22 is field 4, and the 12 after it is the length in hex: 18 bytes, two halves of one tag and
// eight bytes each. Both request types that use this constant carry their id in field 4.
const char* kSampleIdField = "22 12 09 08 07 06 05 04 03 02 01 11 18 17 16 15 14 13 12 11";

void SetVersion(vorn::SemanticVersion& v, unsigned major, unsigned minor, unsigned patch) {
    // A part given as 0 leaves its field out of the bytes, so version 1.0.0 takes three bytes
    // while 1.2.3 takes nine.
    v.set_major(major);
    v.set_minor(minor);
    v.set_patch(patch);
}

TEST(GoldenBytes, AppVersionServiceMessages) {
    // The chunk and the metadata share a oneof, so presence counts for both: an empty chunk is 2A
    // 00 and differs from an upload with nothing chosen, which has no bytes. The delete, edit and
    // status responses at the end have nothing set and encode to nothing.
    const GoldenCase cases[] = {
        {"list request",
         [] { return Make<AppVersionListRequest>([](auto& m) { SetSampleId(*m.mutable_app_id()); }); },
         kSampleIdField},
        {"list request without app", [] { return std::make_unique<AppVersionListRequest>(); }, ""},
        {"list response with one version",
         [] {
             // Three 3-byte version parts make 09, and the tag and length around them raise the
             // list entry to 11 bytes, 0B.
             return Make<AppVersionListResponse>(
                 [](auto& m) { SetVersion(*m.add_app_versions()->mutable_app_version(), 1, 2, 3); });
         },
         "22 0B 32 09 A8 01 01 B0 01 02 B8 01 03"},
        {"upload chunk",
         [] { return Make<AppVersionUploadRequest>([](auto& m) { m.set_chunk("\x01\x02\x03"); }); },
         "2A 03 01 02 03"},
        {"upload empty chunk", [] { return Make<AppVersionUploadRequest>([](auto& m) { m.set_chunk(""); }); },
         "2A 00"},
        {"upload empty metadata",
         [] { return Make<AppVersionUploadRequest>([](auto& m) { m.mutable_metadata(); }); }, "22 00"},
        {"upload with nothing chosen", [] { return std::make_unique<AppVersionUploadRequest>(); }, ""},
        {"upload requester before chunk",
         [] {
             return Make<AppVersionUploadRequest>([](auto& m) {
                 // The user id is field 2 and comes before the chunk, field 5. Bytes follow field
                 // numbers here, not the order of the setter calls.
                 m.mutable_user_id()->set_low64(2);
                 m.set_chunk("\x07");
             });
         },
         "12 09 11 02 00 00 00 00 00 00 00 2A 01 07"},
        {"upload metadata as the push fills it",
         [] {
             return Make<AppVersionUploadRequest>([](auto& m) {
                 // Filling the metadata through this pointer also selects it in the oneof, so a
                 // later set_chunk on the same request would discard it and leave the pointer
                 // dangling.
                 auto* md = m.mutable_metadata();
                 md->set_filename("a.pkg");
                 md->set_server_entry_point("s.js");
                 // 2500000 takes four varint bytes, A0 CB 98 01. The whole metadata comes to 57
                 // bytes, which is the 39 after the first tag.
                 md->set_total_size(2500000);
                 md->mutable_app_id()->set_high64(1);
                 SetVersion(*md->mutable_app_version(), 1, 2, 3);
                 SetVersion(*md->mutable_api_version(), 1, 0, 0);
                 md->mutable_community_permission()->set_community_manage_apps(true);
                 md->mutable_channel_permission()->set_channel_view(true);
                 // Even with no settings filled in, the form is marked present and adds the last
                 // three bytes, 82 01 00.
                 md->mutable_settings();
             });
         },
         "22 39 1A 05 61 2E 70 6B 67 22 04 73 2E 6A 73 48 A0 CB 98 01 52 09 09 01 00 00 00 00 00 00 00 "
         "62 09 A8 01 01 B0 01 02 B8 01 03 6A 03 A8 01 01 72 03 B8 01 01 7A 02 60 01 82 01 00"},
        {"metadata file name",
         [] { return Make<AppVersionUploadMetadata>([](auto& m) { m.set_filename("a.pkg"); }); },
         "1A 05 61 2E 70 6B 67"},
        {"metadata total size",
         [] { return Make<AppVersionUploadMetadata>([](auto& m) { m.set_total_size(1000000); }); },
         "48 C0 84 3D"},
        {"metadata api version",
         [] {
             return Make<AppVersionUploadMetadata>(
                 [](auto& m) { SetVersion(*m.mutable_api_version(), 1, 0, 0); });
         },
         "6A 03 A8 01 01"},
        {"metadata empty settings, two-byte tag",
         [] { return Make<AppVersionUploadMetadata>([](auto& m) { m.mutable_settings(); }); }, "82 01 00"},
        {"set status empty note",
         [] { return Make<AppVersionSetStatusRequest>([](auto& m) { m.mutable_note(); }); }, "3A 00"},
        {"set status note ok",
         [] { return Make<AppVersionSetStatusRequest>([](auto& m) { m.mutable_note()->set_value("ok"); }); },
         "3A 04 0A 02 6F 6B"},
        {"timeline entry empty note",
         [] { return Make<AppVersionStatusTimelineResponse>([](auto& m) { m.mutable_note(); }); }, "32 00"},
        {"get response released",
         [] {
             return Make<AppVersionGetResponse>([](auto& m) {
                 // Released has the number 6, so the status is written as 40 06 ahead of the flag.
                 m.set_app_version_status(APP_VERSION_STATUS_RELEASED);
                 m.set_has_released(true);
             });
         },
         "40 06 48 01"},
        {"get response negative status in ten bytes",
         [] {
             // The status fields follow the same sign extension as the picker behaviour, both in
             // this response and in the request below, where -2 begins with FE in place of FF.
             return Make<AppVersionGetResponse>(
                 [](auto& m) { m.set_app_version_status(static_cast<AppVersionStatus>(-1)); });
         },
         "40 FF FF FF FF FF FF FF FF FF 01"},
        {"set status negative status",
         [] {
             return Make<AppVersionSetStatusRequest>(
                 [](auto& m) { m.set_app_version_status(static_cast<AppVersionStatus>(-2)); });
         },
         "30 FE FF FF FF FF FF FF FF FF 01"},
        {"upload response",
         [] { return Make<AppVersionUploadResponse>([](auto& m) { m.mutable_id()->set_low64(5); }); },
         "22 09 11 05 00 00 00 00 00 00 00"},
        {"delete response", [] { return std::make_unique<AppVersionDeleteResponse>(); }, ""},
        {"edit response", [] { return std::make_unique<AppVersionEditResponse>(); }, ""},
        {"set status response", [] { return std::make_unique<AppVersionSetStatusResponse>(); }, ""},
    };
    for (const auto& c : cases) CheckGolden(c);
}

TEST(GoldenBytes, AppServiceMessages) {
    // Again an empty id and a missing id are different requests: 22 00 against no bytes. The same
    // holds for the note when a status is set.
    const GoldenCase cases[] = {
        {"exists request",
         [] { return Make<AppExistsRequest>([](auto& m) { SetSampleId(*m.mutable_id()); }); },
         kSampleIdField},
        {"exists request with the empty id",
         [] { return Make<AppExistsRequest>([](auto& m) { m.mutable_id(); }); }, "22 00"},
        {"exists request without id", [] { return std::make_unique<AppExistsRequest>(); }, ""},
        {"exists response true", [] { return Make<AppExistsResponse>([](auto& m) { m.set_exists(true); }); },
         "20 01"},
        {"get response version only",
         [] { return Make<AppGetResponse>([](auto& m) { SetVersion(*m.mutable_app_version(), 1, 2, 3); }); },
         "A2 01 09 A8 01 01 B0 01 02 B8 01 03"},
        {"get response two-byte tags",
         [] {
             return Make<AppGetResponse>([](auto& m) {
                 // Touching each accessor makes five empty submessages, with the field numbers 20,
                 // 21, 30, 31 and 32. The last tag is 32 * 8 + 2 = 258, which as a varint is 82
                 // 02.
                 m.mutable_app_version();
                 m.mutable_api_version();
                 m.mutable_community_permission();
                 m.mutable_channel_permission();
                 m.mutable_app_permission();
             });
         },
         "A2 01 00 AA 01 00 F2 01 00 FA 01 00 82 02 00"},
        {"get response screenshots",
         [] {
             return Make<AppGetResponse>([](auto& m) {
                 // Both addresses carry tag 72, and a reader restores their order from their order
                 // in the bytes.
                 m.add_screenshot_asset_uris("a");
                 m.add_screenshot_asset_uris("b");
             });
         },
         "72 01 61 72 01 62"},
        {"get response negative status",
         [] { return Make<AppGetResponse>([](auto& m) { m.set_app_status(static_cast<AppStatus>(-1)); }); },
         "30 FF FF FF FF FF FF FF FF FF 01"},
        {"edit request price -1", [] { return Make<AppEditRequest>([](auto& m) { m.set_price(-1); }); },
         "58 FF FF FF FF FF FF FF FF FF 01"},
        {"set status empty note", [] { return Make<AppSetStatusRequest>([](auto& m) { m.mutable_note(); }); },
         "32 00"},
        {"set status note ok",
         [] { return Make<AppSetStatusRequest>([](auto& m) { m.mutable_note()->set_value("ok"); }); },
         "32 04 0A 02 6F 6B"},
        {"set status without note", [] { return std::make_unique<AppSetStatusRequest>(); }, ""},
        {"generate token request",
         [] {
             return Make<AppGenerateTokenRequest>([](auto& m) {
                 // Both ids are present but empty, so each costs a tag and a zero length.
                 m.mutable_app_id();
                 m.mutable_app_version_id();
             });
         },
         "1A 00 22 00"},
        {"list communities",
         [] { return Make<AppListCommunitiesResponse>([](auto& m) { m.add_communities(); }); }, "1A 00"},
        {"delete response", [] { return std::make_unique<AppDeleteResponse>(); }, ""},
        {"set status response", [] { return std::make_unique<AppSetStatusResponse>(); }, ""},
    };
    for (const auto& c : cases) CheckGolden(c);
}

// A full upload chunk of a decimal million bytes takes a three-byte length.
TEST(GoldenBytes, UploadChunkOfAMillionBytes) {
    AppVersionUploadRequest request;
    // The size is 1 tag byte, 3 length bytes and 1000000 bytes of content. The length is C0 84 3D,
    // since 1000000 = 61 * 16384 + 4 * 128 + 64.
    request.set_chunk(std::string(1000000, '\x5A'));
    const std::string bytes = request.SerializeAsString();
    // This has to hold before the prefix is cut out below, as substr(0, 5) would say little about
    // a message of the wrong size.
    ASSERT_EQ(bytes.size(), 1000004u);
    EXPECT_EQ(Hex(bytes.substr(0, 5)), "2A C0 84 3D 5A");
    EXPECT_EQ(request.ByteSizeLong(), bytes.size());
}

TEST(DecodeRules, ServiceMessages) {
    // Within the oneof, a repeated metadata is merged: 7 bytes of file name and 4 bytes of size
    // become one message of 11, 0B. Switching to the other member drops the earlier one, whichever
    // comes first. A repeated chunk is replaced, even by an empty one. Fields that are not
    // declared, or arrive with another wire type such as 28 01, are kept and written after the
    // known ones.
    const DecodeCase cases[] = {
        {"second metadata merges into the first", [] { return std::make_unique<AppVersionUploadRequest>(); },
         "22 07 1A 05 61 2E 70 6B 67 22 04 48 C0 84 3D", "22 0B 1A 05 61 2E 70 6B 67 48 C0 84 3D"},
        {"chunk then metadata", [] { return std::make_unique<AppVersionUploadRequest>(); }, "2A 01 01 22 00",
         "22 00"},
        {"metadata then chunk", [] { return std::make_unique<AppVersionUploadRequest>(); }, "22 00 2A 01 01",
         "2A 01 01"},
        {"last chunk wins", [] { return std::make_unique<AppVersionUploadRequest>(); }, "2A 01 01 2A 00",
         "2A 00"},
        {"chunk number as a varint stays unknown", [] { return std::make_unique<AppVersionUploadRequest>(); },
         "28 01", "28 01"},
        {"unknown field after declared ones", [] { return std::make_unique<AppExistsResponse>(); },
         "F8 01 07 20 01", "20 01 F8 01 07"},
        {"delete response keeps unknown fields", [] { return std::make_unique<AppVersionDeleteResponse>(); },
         "08 01 12 01 61", "08 01 12 01 61"},
        {"edit response keeps unknown fields", [] { return std::make_unique<AppVersionEditResponse>(); },
         "1D 01 02 03 04", "1D 01 02 03 04"},
        {"app set status response keeps unknown fields",
         [] { return std::make_unique<AppSetStatusResponse>(); }, "0A 00", "0A 00"},
        {"undeclared enum value kept", [] { return std::make_unique<AppVersionGetResponse>(); }, "40 63",
         "40 63"},
        {"empty note does not clear a note", [] { return std::make_unique<AppSetStatusRequest>(); },
         "32 04 0A 02 6F 6B 32 00", "32 04 0A 02 6F 6B"},
    };
    for (const auto& c : cases) CheckDecode(c);
}

TEST(DecodeRules, UploadOneofCasesAfterDecoding) {
    struct Case {
        const char* input;
        AppVersionUploadRequest::DataCase expected;
    };
    // 28 01 has the chunk's field number but is a varint and not a length-delimited value. It goes
    // to the unknown fields and leaves the oneof unset, though parsing succeeds.
    const Case cases[] = {
        {"", AppVersionUploadRequest::DATA_NOT_SET},
        {"2A 00", AppVersionUploadRequest::kChunk},
        {"22 00", AppVersionUploadRequest::kMetadata},
        {"28 01", AppVersionUploadRequest::DATA_NOT_SET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        AppVersionUploadRequest m;
        ASSERT_TRUE(m.ParseFromString(Bytes(c.input)));
        EXPECT_EQ(m.data_case(), c.expected);
    }

    AppVersionUploadRequest m;
    m.mutable_metadata()->set_filename("a");
    // Reading the member that is not selected yields its default and does not change the
    // selection.
    EXPECT_EQ(m.chunk(), "");
    // Handing over a null pointer clears the member and leaves the oneof unset.
    m.set_allocated_metadata(nullptr);
    EXPECT_EQ(m.data_case(), AppVersionUploadRequest::DATA_NOT_SET);
    m.set_chunk("x");
    // Setting the chunk has deselected the metadata, and reading the metadata then goes to a
    // default instance and not to the old file name.
    EXPECT_FALSE(m.has_metadata());
    EXPECT_EQ(m.metadata().filename(), "");

    AppListResponse list;
    // Tag 22 occurs twice, and for a repeated field each occurrence adds an element; a singular
    // message field would merge the two instead.
    ASSERT_TRUE(list.ParseFromString(Bytes("22 03 3A 01 61 22 03 3A 01 62")));
    ASSERT_EQ(list.apps_size(), 2);
    EXPECT_EQ(list.apps(0).name(), "a");
    EXPECT_EQ(list.apps(1).name(), "b");

    AppExistsResponse empty;
    // Empty input is a valid encoding in which each field has its default.
    ASSERT_TRUE(empty.ParseFromString(""));
    EXPECT_FALSE(empty.exists());
    EXPECT_FALSE(empty.has_id());
}

// Decoding and merging rules of the generated code that the form relies on.
TEST(DecodeRules, RepeatedOccurrencesAndOneofs) {
    // For a plain scalar the last occurrence wins, even a zero, which then disappears on encoding.
    // Wrapper messages merge instead: 52 02 08 01 followed by 52 00 stays true, because the empty
    // wrapper carries no value to overwrite the first. A different kind replaces the earlier one,
    // while two text kinds merge: 2 and 5 bytes of content become 7.
    const DecodeCase cases[] = {
        {"field 2 before field 1", [] { return std::make_unique<vorn::AppUuid>(); },
         "11 01 00 00 00 00 00 00 00 09 02 00 00 00 00 00 00 00",
         "09 02 00 00 00 00 00 00 00 11 01 00 00 00 00 00 00 00"},
        {"last half wins, zero included", [] { return std::make_unique<vorn::AppUuid>(); },
         "09 02 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00", ""},
        {"any non-zero flag varint", [] { return std::make_unique<vorn::ChannelPermission>(); }, "60 02",
         "60 01"},
        {"later false flag", [] { return std::make_unique<vorn::ChannelPermission>(); }, "60 01 60 00", ""},
        {"flag with another wire type kept unknown",
         [] { return std::make_unique<vorn::ChannelPermission>(); }, "65 01 00 00 00", "65 01 00 00 00"},
        {"overlay true then empty", [] { return std::make_unique<vorn::ChannelOverlayPermission>(); },
         "52 02 08 01 52 00", "52 02 08 01"},
        {"overlay empty then true", [] { return std::make_unique<vorn::ChannelOverlayPermission>(); },
         "52 00 52 02 08 01", "52 02 08 01"},
        {"text kind then number kind", [] { return std::make_unique<GlobalSetting>(); }, "52 00 5A 00",
         "5A 00"},
        {"two text kinds merge", [] { return std::make_unique<GlobalSetting>(); },
         "52 02 2A 00 52 05 32 03 0A 01 61", "52 07 2A 00 32 03 0A 01 61"},
        {"empty wrapper after a text", [] { return std::make_unique<GlobalSettingText>(); },
         "32 03 0A 01 61 32 00", "32 03 0A 01 61"},
        {"later text wrapper wins", [] { return std::make_unique<GlobalSettingText>(); },
         "32 03 0A 01 61 32 03 0A 01 62", "32 03 0A 01 62"},
    };
    for (const auto& c : cases) CheckDecode(c);
}

TEST(DecodeRules, RefusesMalformedInput) {
    // In order: a fixed 64-bit value with three of its eight bytes, a tag with wire type 7, which
    // does not exist, a length of 5 with one byte behind it, and field number 0, which is not
    // allowed.
    const char* inputs[] = {"09 01 02 03", "1F", "2A 05 01", "00 01"};
    for (const char* input : inputs) {
        vorn::AppUuid m;
        EXPECT_FALSE(m.ParseFromString(Bytes(input))) << input;
    }
}

TEST(MergeRules, OneofsAndWrappers) {
    GlobalSetting checkbox;
    checkbox.mutable_checkbox()->set_value(true);
    GlobalSetting none;
    GlobalSetting target = checkbox;
    // A source with no kind selected leaves the target's kind alone.
    target.MergeFrom(none);
    EXPECT_TRUE(MessageEquals(target, checkbox));

    GlobalSetting color;
    color.mutable_color()->mutable_default_value()->set_value("red");
    // A source with another kind takes over: the checkbox is dropped and nothing of it remains in
    // the target.
    target.MergeFrom(color);
    EXPECT_EQ(target.item_case(), GlobalSetting::kColor);
    EXPECT_TRUE(MessageEquals(target, color));

    GlobalSettingText withX, emptyDefault;
    withX.mutable_default_value()->set_value("x");
    // The default value is present here but holds no text, the in-memory counterpart of a wrapper
    // with length 0.
    emptyDefault.mutable_default_value();
    GlobalSettingText merged = withX;
    // Merging skips the empty string inside the wrapper, so the present but empty default cannot
    // blank out the x.
    merged.MergeFrom(emptyDefault);
    EXPECT_EQ(merged.default_value().value(), "x");
    GlobalSettingText fromAbsent;
    // Where the target had no default value, the merge still creates one, so presence carries over
    // even without content.
    fromAbsent.MergeFrom(emptyDefault);
    EXPECT_TRUE(fromAbsent.has_default_value());

    vorn::AppUuid half;
    half.set_high64(7);
    vorn::AppUuid zeros;
    zeros.set_low64(3);
    // The zero high half of the source counts as not set and leaves the 7 in place. This differs
    // from decoding, where a zero written explicitly in the bytes does overwrite.
    half.MergeFrom(zeros);
    EXPECT_EQ(half.high64(), 7u);
    EXPECT_EQ(half.low64(), 3u);
}

}  // namespace
}  // namespace kelvane::core
