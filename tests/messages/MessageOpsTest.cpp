/*
 * Checks how protobuf messages are compared, hashed and printed on one line, and that library log
 * output stays off standard error. Two helpers build the inputs: one fills an identifier from its
 * two halves, the other parses hex, so a test can hold bytes that setters cannot produce. The
 * tables store lambdas that run inside a loop, so a failing row is reported under its name. Hashes
 * and texts are pinned to exact values, so a change in mixing or formatting fails here even if
 * equal messages still agree.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app_services/app_settings.pb.h"
#include "core/MessageOps.h"
#include "core/semantic_version.pb.h"
#include "core/vorn_uuids.pb.h"
#include "support/HexBytes.h"
#include "webapi/permission.pb.h"

namespace kelvane::core {
namespace {

using testing::Bytes;
using testing::Hex;

vorn::AppUuid App(std::uint64_t high, std::uint64_t low) {
    vorn::AppUuid m;
    m.set_high64(high);
    m.set_low64(low);
    return m;
}

// Goes through the wire parser so that the message can carry unknown fields. The check is EXPECT
// because gtest's ASSERT macros need a function returning void; after a failure the caller still
// gets the message as parsing left it.
template <class M>
M Parse(std::string_view hex) {
    M m;
    EXPECT_TRUE(m.ParseFromString(Bytes(hex))) << hex;
    return m;
}

TEST(MessageEquality, CountsUnknownFieldsAndKeepsThemAfterTheDeclaredOnes) {
    // Field 1 sent as a varint, and a field 3: both are unknown to the schema.
    const auto withUnknown = Parse<vorn::AppUuid>("08 05 11 01 00 00 00 00 00 00 00 18 07");
    // Key 08 is field 1 as a varint, and its 5 must not end up in high64. Key 11 is field 2 as a
    // little-endian fixed64, which gives low64 = 1.
    EXPECT_EQ(withUnknown.high64(), 0u);
    EXPECT_EQ(withUnknown.low64(), 1u);
    // The unknown bytes keep their arrival order behind field 2: 08 05 first, then 18 07.
    EXPECT_EQ(Hex(withUnknown.SerializeAsString()), "11 01 00 00 00 00 00 00 00 08 05 18 07");

    const auto plain = App(0, 1);
    // The declared values agree (0 and 1), so only the unknown fields can cause the difference
    // here and in the hash.
    EXPECT_FALSE(MessageEquals(withUnknown, plain));
    EXPECT_NE(MessageHash(withUnknown), MessageHash(plain));
    EXPECT_TRUE(MessageEquals(withUnknown, Parse<vorn::AppUuid>("08 05 11 01 00 00 00 00 00 00 00 18 07")));

    // Merging brings the unknown fields along.
    vorn::AppUuid target;
    target.MergeFrom(withUnknown);
    EXPECT_TRUE(MessageEquals(target, withUnknown));
}

TEST(MessageEquality, ComparesTypeAbsenceAndDoubleBitPatterns) {
    // Both messages hold 1 and 2; their types alone make them unequal.
    EXPECT_FALSE(MessageEquals(App(1, 2), [] {
        vorn::UserUuid u;
        u.set_high64(1);
        u.set_low64(2);
        return u;
    }()));
    const vorn::AppUuid a = App(1, 2);
    // The cast gives the first argument a message pointer type, so the call resolves to the
    // pointer overload. Two nulls are equal, one null is not.
    EXPECT_TRUE(MessageEquals(static_cast<const google::protobuf::Message*>(nullptr), nullptr));
    EXPECT_FALSE(MessageEquals(&a, nullptr));
    EXPECT_FALSE(MessageEquals(nullptr, &a));

    // Calling set_value makes the wrapper present even for 0.0, which the comparison with an empty
    // message below depends on.
    auto number = [](double v) {
        vorn::app::GlobalSettingNumber n;
        n.mutable_min_value()->set_value(v);
        return n;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With ==, NaN differs from itself and 0.0 equals -0.0. Comparing bits reverses both results,
    // and equal bits must then give equal hashes.
    EXPECT_TRUE(MessageEquals(number(nan), number(nan)));
    EXPECT_EQ(MessageHash(number(nan)), MessageHash(number(nan)));
    EXPECT_FALSE(MessageEquals(number(0.0), number(-0.0)));
    EXPECT_FALSE(MessageEquals(number(0.0), vorn::app::GlobalSettingNumber{}));
}

TEST(MessageHash, FollowsTheFieldRules) {
    struct Case {
        const char* name;
        std::function<std::int32_t()> hash;
        std::int32_t expected;
    };
    // The numbers follow from a seed of 1 XORed with the field values, 64-bit values being folded
    // as high half ^ low half. For the identifier, 0x01234567 ^ 0x89ABCDEF = 0x88888888, and 1 ^
    // 0x88888888 ^ 1 is 0x88888888 again, or -2004318072 as a signed 32-bit number.
    const Case cases[] = {
        {"identifier", [] { return MessageHash(App(0x0123456789ABCDEFull, 1)); }, -2004318072},
        {"empty identifier", [] { return MessageHash(vorn::AppUuid{}); }, 1},
        {"default kind", [] { return MessageHash(vorn::app::GlobalSettingSelect{}); }, 1},
        {"double wrapper",
         [] {
             vorn::app::GlobalSettingNumber n;
             // The bits of 1.5 fold to 0x3FF80000, and the seed makes that 0x3FF80001 =
             // 1073217537. The wrapper brings no seed of its own, since a second 1 would cancel
             // the first.
             n.mutable_min_value()->set_value(1.5);
             return MessageHash(n);
         },
         1073217537},
        {"version",
         [] {
             vorn::SemanticVersion v;
             v.set_major(4);
             v.set_patch(2);
             return MessageHash(v);
         },
         1 ^ 4 ^ 2},
    };
    for (const Case& c : cases) EXPECT_EQ(c.hash(), c.expected) << c.name;
}

TEST(MessageHash, MixesTheOneofCaseAndIgnoresPresentFalseFlags) {
    vorn::app::GlobalSetting text;
    text.mutable_text();
    vorn::app::GlobalSetting number;
    number.mutable_number();
    EXPECT_FALSE(MessageEquals(text, number));
    // Both members are empty and add the same amount, which XOR cancels. What remains is the two
    // field numbers, 10 for text and 11 for number.
    EXPECT_EQ(MessageHash(text) ^ MessageHash(number), 10 ^ 11);

    vorn::ChannelOverlayPermission presentFalse;
    presentFalse.mutable_channel_view()->set_value(false);
    // Presence counts for equality but adds nothing to the hash when the value is false. Unequal
    // messages may share a hash; equal ones must.
    EXPECT_FALSE(MessageEquals(presentFalse, vorn::ChannelOverlayPermission{}));
    EXPECT_EQ(MessageHash(presentFalse), MessageHash(vorn::ChannelOverlayPermission{}));
}

TEST(DiagnosticString, PrintsOneLineWithIdentifiersAsText) {
    struct Case {
        const char* name;
        std::function<std::string()> text;
        const char* expected;
    };
    const Case cases[] = {
        {"empty message", [] { return ToDiagnosticString(vorn::app::GlobalSettings{}); }, "{ }"},
        {"version",
         [] {
             vorn::SemanticVersion v;
             v.set_major(1);
             v.set_patch(3);
             return ToDiagnosticString(v);
         },
         R"({ "major": 1, "patch": 3 })"},
        {"identifier alone",
         [] { return ToDiagnosticString(App(0x0123456789abcdefull, 0xfedcba9876543210ull)); },
         "01234567-89ab-cdef-fedc-ba9876543210"},
        {"empty identifier alone", [] { return ToDiagnosticString(vorn::UserUuid{}); },
         "00000000-0000-0000-0000-000000000000"},
        {"holding an identifier",
         [] {
             vorn::app::GlobalSettings s;
             *s.mutable_app_id() = App(0x0123456789ABCDEFull, 1);
             // high64 supplies the first 16 hex digits and low64 the last 16, zero-padded and in
             // lower case. The identifier is not quoted, so the result is not strict JSON.
             return ToDiagnosticString(s);
         },
         R"({ "appId": 01234567-89ab-cdef-0000-000000000001 })"},
        {"identifier list",
         [] {
             vorn::app::GlobalSettingChannelPicker p;
             p.set_multi_select(true);
             p.add_channel_ids()->set_high64(4);
             p.add_channel_ids()->set_low64(1);
             return ToDiagnosticString(p);
         },
         R"({ "multiSelect": true, "channelIds": [ 00000000-0000-0004-0000-000000000000, )"
         R"(00000000-0000-0000-0000-000000000001 ] })"},
        {"wrappers as plain values",
         [] {
             vorn::app::GlobalSettingNumber n;
             n.mutable_min_value()->set_value(1.5);
             // JSON has no number for NaN or infinity, so they print as quoted words while 1.5
             // stays bare.
             n.mutable_step()->set_value(std::numeric_limits<double>::quiet_NaN());
             n.mutable_default_value()->set_value(-std::numeric_limits<double>::infinity());
             return ToDiagnosticString(n);
         },
         R"({ "minValue": 1.5, "step": "NaN", "defaultValue": "-Infinity" })"},
        {"present false flag",
         [] {
             vorn::ChannelOverlayPermission p;
             p.mutable_channel_full_control()->set_value(false);
             return ToDiagnosticString(p);
         },
         R"({ "channelFullControl": false })"},
        {"named and unnamed enumeration values",
         [] {
             vorn::app::GlobalSettingRoleOrMemberPicker a, b;
             a.set_select_behavior(vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLES_AND_USERS);
             // The enumeration has no name for 9, but proto3 keeps the value, so the number itself
             // is printed.
             b.set_select_behavior(static_cast<vorn::app::RoleOrMemberPickerBehavior>(9));
             return ToDiagnosticString(a) + " " + ToDiagnosticString(b);
         },
         R"({ "selectBehavior": "ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLES_AND_USERS" } { "selectBehavior": 9 })"},
        {"texts, lists and nested messages",
         [] {
             vorn::app::GlobalSetting s;
             s.set_key("k\"1");
             // An empty text that is present still prints, unlike an unset field.
             s.mutable_description()->set_value("");
             s.set_order_by(-1);
             s.mutable_select()->add_values("a");
             s.mutable_select()->add_options()->set_key("x");
             return ToDiagnosticString(s);
         },
         R"({ "key": "k\"1", "description": "", "orderBy": -1, )"
         R"("select": { "values": [ "a" ], "options": [ { "key": "x" } ] } })"},
        {"timestamp",
         [] {
             vorn::app::GlobalSettingTimestampPicker t;
             t.mutable_value()->set_seconds(1);
             return ToDiagnosticString(t);
         },
         R"({ "value": "1970-01-01T00:00:01Z" })"},
        {"unknown fields are not shown",
         [] { return ToDiagnosticString(Parse<vorn::SemanticVersion>("08 01")); }, "{ }"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text(), c.expected) << c.name;
}

TEST(ProtobufLogHandler, KeepsTheLibraryOffStandardError) {
    // Must run before the library calls below, or their messages would take the default route to
    // standard error.
    InstallProtobufLogHandler();
    ::testing::internal::CaptureStderr();
    vorn::app::GlobalSettingGroup group;
    // 2A is field 5 with a length, 01 the length and FF the invalid byte. Proto3 checks strings
    // while parsing, so this fails.
    const bool parsed = group.ParseFromString(Bytes("2A 01 FF"));  // a key that is not UTF-8
    // The setter does not check UTF-8; serializing does, and it logs an error.
    group.set_key("\xff");
    (void)group.SerializeAsString();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(parsed);
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace kelvane::core
