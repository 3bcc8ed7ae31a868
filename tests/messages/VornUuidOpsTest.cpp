/*
 * Checks the identifier messages and the helpers around them, from the schema down to single
 * values. KindTable() turns the entries of VornGuidKinds.def into rows of callables, and kExpected
 * holds the answers they are judged by. The first two tests walk these lists in step, so position
 * i must mean the same message in the schema, the .def list and kExpected. The later tests use
 * fixed values for order, equality, hash, text and conversion. An identifier is two 64-bit halves,
 * and its kind tag is the lowest byte of the high half.
 */
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/VornUuidOps.h"
#include "support/HexBytes.h"

namespace kelvane::core {
namespace {

using testing::Bytes;
using testing::Hex;

// One row per identifier message, expanded from the kind table.
struct TableRow {
    std::string message;
    // The callables take the bare value and build the message inside, which lets rows for
    // unrelated message types sit in one vector and run through one loop.
    std::function<bool(VornGuidValue)> hasValue;
    std::function<bool(VornGuidValue)> isValid;
    std::function<VornGuidValue(VornGuidValue)> roundTrip;  // message -> typed identifier -> message
};

// The included .def file is a list of macro calls, so both macros have to be defined before the
// include. Its entries expand in place to push_back calls, and the rows come out in the order of
// that list.
std::vector<TableRow> KindTable() {
    std::vector<TableRow> rows;
// #Uuid yields the message name as text, while vorn::Uuid names the type. Guid and Mints are
// accepted but unused here, since overloads on the message type pick the matching typed
// identifier.
#define VORN_GUID_KIND(Guid, Uuid, Mints, ...)                                              \
    rows.push_back({#Uuid, [](VornGuidValue v) { return HasValue(Create<vorn::Uuid>(v)); }, \
                    [](VornGuidValue v) { return IsValid(Create<vorn::Uuid>(v)); },         \
                    [](VornGuidValue v) { return ValueOf(ToUuid(ToTypedGuid(Create<vorn::Uuid>(v)))); }});
// A root entry forwards to the kind macro and so gets the same row as the others. Without this the
// root message would be missing and later rows would shift by one.
#define VORN_GUID_ROOT(Guid, Uuid, Mints, ...) VORN_GUID_KIND(Guid, Uuid, Mints, __VA_ARGS__)
#include "core/VornGuidKinds.def"
    return rows;
}

struct Expected {
    const char* message;
    // Values of the kind byte that make a non-zero identifier valid for this message.
    // MessageContainerUuid takes 4 and 15, the tags of ChannelUuid and DirectMessageUuid. Whether
    // 0 is in the set also decides how the zero identifier is judged.
    std::set<int> tags;
};

// The schema's message order with the kind tags each message admits.
const Expected kExpected[] = {
    {"VornUuid", {0}},
    {"AppUuid", {9}},
    {"AppVersionUuid", {32}},
    {"AppDeploymentUuid", {249}},
    {"PersonUuid", {1}},
    {"AssetUuid", {27}},
    {"BadgeUuid", {34}},
    {"ChannelGroupUuid", {5}},
    {"ChannelUuid", {4}},
    {"CommandIdempotencyUuid", {30}},
    {"CommunityAppUuid", {29}},
    {"CommunityMemberBanUuid", {24}},
    {"CommunityUuid", {2}},
    {"CommunityMemberInviteUuid", {10}},
    {"CommunityLogUuid", {26}},
    {"CommunityMemberUuid", {31}},
    {"CommunityRoleUuid", {11}},
    {"CommunityRoleMapUuid", {25}},
    {"CommunityMemberRoleUuid", {21}},
    {"AppOrganizationUuid", {28}},
    {"DeviceUuid", {18, 19, 33}},
    {"DirectMessageUuid", {15}},
    {"DirectMessageMemberUuid", {16}},
    {"DirectoryUuid", {13}},
    {"EmojiUuid", {35}},
    {"FileUuid", {12}},
    {"FriendshipGroupUuid", {7}},
    {"FriendshipUuid", {6}},
    {"FriendshipInviteUuid", {8}},
    {"HubServerUuid", {252}},
    {"MessageAttachmentUuid", {14}},
    {"MessageBusServerUuid", {250}},
    {"MessageContainerUuid", {4, 15}},
    {"MessageUuid", {3}},
    {"NotificationUuid", {17}},
    {"UnknownUuid", {0}},
    {"UserUuid", {9, 1}},
    {"WebApiServerUuid", {251}},
    {"AppHubServerUuid", {254}},
    {"AppHostServerUuid", {253}},
    {"RoleOrMemberUuid", {9, 1, 11}},
    {"ChannelOrChannelGroupUuid", {4, 5}},
};

TEST(IdentifierSchema, DescriptorsFollowTheKindTable) {
    const auto* file = vorn::AppUuid::descriptor()->file();
    EXPECT_EQ(file->name(), "core/vorn_uuids.proto");
    EXPECT_EQ(file->package(), "vorn");
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
    EXPECT_EQ(file->dependency_count(), 0);
    EXPECT_EQ(file->enum_type_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);
    EXPECT_EQ(file->service_count(), 0);
    const auto table = KindTable();
    // Both counts are asserted rather than expected, because the loop below indexes the schema,
    // the table and kExpected with the same i. A new message needs an entry at the same position
    // in all three, and a new count here.
    ASSERT_EQ(file->message_type_count(), 42);
    ASSERT_EQ(table.size(), 42u);
    for (int i = 0; i < 42; ++i) {
        const auto* m = file->message_type(i);
        SCOPED_TRACE(m->name());
        EXPECT_EQ(m->name(), kExpected[i].message);
        EXPECT_EQ(table[i].message, kExpected[i].message);
        // Has to stop the test on failure, since field(0) and field(1) are read next.
        ASSERT_EQ(m->field_count(), 2);
        const auto* high = m->field(0);
        const auto* low = m->field(1);
        EXPECT_EQ(high->name(), "high64");
        EXPECT_EQ(high->number(), 1);
        EXPECT_EQ(high->type(), google::protobuf::FieldDescriptor::TYPE_FIXED64);
        EXPECT_EQ(high->json_name(), "high64");
        // Without presence, a half that was set to zero cannot be told from one that was left out.
        // The comparison of a zero identifier with a default message further down relies on this.
        EXPECT_FALSE(high->has_presence());
        EXPECT_EQ(low->name(), "low64");
        EXPECT_EQ(low->number(), 2);
        EXPECT_EQ(low->type(), google::protobuf::FieldDescriptor::TYPE_FIXED64);
        EXPECT_FALSE(low->has_presence());
    }
}

TEST(IdentifierValidity, TagSetsPerKind) {
    const auto table = KindTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TableRow& row = table[i];
        SCOPED_TRACE(row.message);
        const auto& tags = kExpected[i].tags;
        // Tries the whole range of the kind byte, so a tag admitted by mistake shows up as well as
        // a missing one. For tag 9 the high half is 0x0123456789abcd09, which AppUuid, UserUuid
        // and RoleOrMemberUuid accept and the other messages refuse. The other bytes are non-zero,
        // which keeps the special all-zero and all-ones values out of this loop.
        for (int tag = 0; tag < 256; ++tag) {
            const VornGuidValue v{0x0123456789abcd00ull | static_cast<std::uint64_t>(tag), 0x42};
            const bool admitted = tags.count(tag) > 0;
            EXPECT_EQ(row.hasValue(v), admitted) << tag;
            EXPECT_EQ(row.isValid(v), admitted) << tag;
        }
        // The zero identifier is valid for all kinds, but it counts as a value just where tag 0 is
        // admitted, as for VornUuid and UnknownUuid.
        EXPECT_TRUE(row.isValid({0, 0}));
        EXPECT_EQ(row.hasValue({0, 0}), tags.count(0) > 0);
        // All ones is the second special value: valid everywhere, yet without a value. Both halves
        // must be all ones, because with a zero low half the tag 255 is judged like any other and
        // no set contains it.
        EXPECT_TRUE(row.isValid({~0ull, ~0ull}));
        EXPECT_FALSE(row.hasValue({~0ull, ~0ull}));
        EXPECT_FALSE(row.isValid({~0ull, 0}));
        // With a non-zero low half the zero exception no longer applies, so tag 0 must be
        // admitted. For kinds that do admit it, the expectation holds whatever isValid returns.
        EXPECT_FALSE(row.isValid({0, ~0ull}) && !tags.count(0));
        // The tag is 0xff, which no kind admits, so the round trip also shows that conversion
        // copies both halves without checking or correcting the tag.
        const VornGuidValue odd{0xfedcba98765432ffull, 7};
        EXPECT_EQ(row.roundTrip(odd), odd);
    }
}

TEST(IdentifierOrdering, AbsentOperandsRankBelow) {
    const auto a = Create<vorn::AppUuid>({1, 0});
    // The top bit is set, so a signed comparison would read this as negative and rank it below a.
    // It must rank above.
    const auto b = Create<vorn::AppUuid>({0x8000000000000000ull, 0});
    const vorn::AppUuid* none = nullptr;
    struct Case {
        const char* name;
        bool actual;
        bool expected;
    };
    const Case cases[] = {
        {"absent < present", Less(none, &a), true},
        {"present > absent", Greater(&a, none), true},
        {"absent > present", Greater(none, &a), false},
        {"absent <= absent", LessOrEqual(none, none), true},
        {"absent >= absent", GreaterOrEqual(none, none), true},
        {"absent < absent", Less(none, none), false},
        {"absent > absent", Greater(none, none), false},
        {"absent >= present", GreaterOrEqual(none, &a), false},
        {"present >= absent", GreaterOrEqual(&a, none), true},
        {"halves compare unsigned", Less(&a, &b), true},
        {"operator <", a < b, true},
        {"operator >=", b >= a, true},
        {"operator <= equal", a <= Create<vorn::AppUuid>({1, 0}), true},
        {"absent == absent", Equals(none, none), true},
        {"absent == present", Equals(none, &a), false},
        {"present == absent", Equals(&a, none), false},
    };
    // The comparisons already ran while the array was built; the loop just reports them by name.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
    EXPECT_EQ(CompareTo(a, none), 1);
    EXPECT_EQ(CompareTo(a, &b), -1);
    EXPECT_EQ(CompareTo(b, &a), 1);
    EXPECT_EQ(CompareTo(a, &a), 0);
}

TEST(IdentifierEquality, CountsUnknownFieldsWhereOrderingDoesNot) {
    vorn::AppUuid plain = Create<vorn::AppUuid>({9, 1});
    vorn::AppUuid withUnknown;
    // The bytes are field 1 as fixed64 with value 9, field 2 as fixed64 with value 1, then 18 01,
    // which is field 3 as a varint. The schema has no field 3, so the parser keeps it as an
    // unknown field.
    ASSERT_TRUE(
        withUnknown.ParseFromString(Bytes("09 09 00 00 00 00 00 00 00 11 01 00 00 00 00 00 00 00 18 01")));
    // Order and equality disagree on purpose here: a result of 0 means equal halves, not equal
    // messages. Code that mixes a sorted lookup with == has to allow for that.
    EXPECT_EQ(CompareTo(plain, &withUnknown), 0);
    EXPECT_FALSE(plain == withUnknown);
    EXPECT_TRUE(plain != withUnknown);
    EXPECT_TRUE(plain == Create<vorn::AppUuid>({9, 1}));
    EXPECT_EQ(GetStableHashCode(plain), GetStableHashCode(withUnknown));
}

TEST(IdentifierHashAndText, FollowTheHalves) {
    // The expected hashes match the lowest 32 bits of the low half read as a signed number:
    // 0xffffffff gives -1 and 0x00000000 gives 0. The upper bits and the high half of 5 leave no
    // trace in either result.
    EXPECT_EQ(GetStableHashCode(Create<vorn::AppUuid>({5, 0x12345678ffffffffull})), -1);
    EXPECT_EQ(GetStableHashCode(Create<vorn::AppUuid>({5, 0xffffffff00000000ull})), 0);
    const auto m = Create<vorn::AppVersionUuid>({0x0123456789ABCDEFull, 0xFEDCBA9876543210ull});
    EXPECT_EQ(ToText(m), "01234567-89ab-cdef-fedc-ba9876543210");
    EXPECT_EQ(ToDiagnosticString(m), "01234567-89ab-cdef-fedc-ba9876543210");
    const GuidRecord g = ToGuid(m);
    // The record follows the text from left to right: the high half splits into 32, 16 and 16
    // bits, and the low half fills Data4 from its most significant byte. The kind tag therefore
    // ends up in the low byte of Data3, here 0xef.
    EXPECT_EQ(g.Data1, 0x01234567u);
    EXPECT_EQ(g.Data2, 0x89abu);
    EXPECT_EQ(g.Data3, 0xcdefu);
    EXPECT_EQ(g.Data4[0], 0xfe);
    EXPECT_EQ(g.Data4[7], 0x10);
}

TEST(IdentifierConversions, TypedAndOptionalForms) {
    const AppGuid app(0x0123456789ABCD09ull, 1);
    const vorn::AppUuid m = ToUuid(app);
    // Fixed64 is written lowest byte first, so the kind tag leads the value. The first 09 is the
    // key of field 1 and the second is the tag of the identifier.
    EXPECT_EQ(Hex(m.SerializeAsString()), "09 09 CD AB 89 67 45 23 01 11 01 00 00 00 00 00 00 00");
    EXPECT_EQ(ToTypedGuid(m), app);
    EXPECT_EQ(ToVornGuid(m), VornGuid(app.GetValue()));
    // Absence changes form with the direction: an empty optional becomes a null pointer, and a
    // null message becomes an empty optional.
    EXPECT_EQ(ToUuid(std::optional<AppGuid>()), nullptr);
    ASSERT_NE(ToUuid(std::optional<AppGuid>(app)), nullptr);
    EXPECT_TRUE(*ToUuid(std::optional<AppGuid>(app)) == m);
    EXPECT_EQ(ToTypedGuid(static_cast<const vorn::AppUuid*>(nullptr)), std::nullopt);
    EXPECT_EQ(ToVornGuid(static_cast<const vorn::AppUuid*>(nullptr)), std::nullopt);
    EXPECT_EQ(ToTypedGuid(&m), app);
    EXPECT_TRUE(Create<vorn::AppUuid>({0, 0}) == vorn::AppUuid{});
    const vorn::VornUuid root = ToUuid(VornGuid(3, 4));
    EXPECT_EQ(ToVornGuid(root), VornGuid(3, 4));
}

TEST(UnionIdentifiers, ConvertWithoutLookingAtTheKind) {
    // A role-or-member holding a community member: not valid, still converts.
    const auto member = Create<vorn::RoleOrMemberUuid>({0x1f, 2});
    EXPECT_FALSE(IsValid(member));
    EXPECT_FALSE(HasValue(member));
    // 0x1f is 31, the tag of CommunityMemberUuid, while RoleOrMemberUuid admits 9, 1 and 11.
    EXPECT_EQ(FromUnion<CommunityMemberGuid>(&member), CommunityMemberGuid(0x1f, 2));

    // A channel group as a channel message keeps byte 7 = 5 and is no valid channel.
    const auto group = Create<vorn::ChannelOrChannelGroupUuid>({5, 9});
    const auto asChannel = FromUnion<vorn::ChannelUuid>(&group);
    ASSERT_NE(asChannel, nullptr);
    EXPECT_EQ(asChannel->high64(), 5u);
    EXPECT_FALSE(IsValid(*asChannel));

    const auto appUser = Create<vorn::UserUuid>({9, 1});
    const auto fromUser = ToUnion<vorn::RoleOrMemberUuid>(&appUser);
    ASSERT_NE(fromUser, nullptr);
    EXPECT_TRUE(IsValid(*fromUser));
    EXPECT_TRUE(HasValue(*fromUser));

    const auto dm = Create<vorn::MessageContainerUuid>({15, 3});
    // Tag 15 belongs to a direct message, yet the conversion to ChannelGuid succeeds as well. A
    // caller that needs the right kind must check the tag itself.
    EXPECT_EQ(FromUnion<ChannelGuid>(&dm), ChannelGuid(15, 3));
    EXPECT_EQ(FromUnion<DirectMessageGuid>(&dm), DirectMessageGuid(15, 3));
    EXPECT_EQ(ValueOf(*ToUnion<vorn::MessageContainerUuid>(std::optional<ChannelGuid>(ChannelGuid(4, 1)))),
              (VornGuidValue{4, 1}));

    const auto empty = Create<vorn::ChannelOrChannelGroupUuid>({0, 0});
    EXPECT_TRUE(IsValid(empty));
    EXPECT_FALSE(HasValue(empty));
}

TEST(UnionIdentifiers, AbsentStaysAbsentAndUnknownFieldsStayBehind) {
    const vorn::RoleOrMemberUuid* none = nullptr;
    EXPECT_EQ(FromUnion<vorn::UserUuid>(none), nullptr);
    EXPECT_EQ(FromUnion<UserGuid>(none), std::nullopt);
    EXPECT_EQ(ToUnion<vorn::RoleOrMemberUuid>(static_cast<const vorn::CommunityRoleUuid*>(nullptr)), nullptr);
    EXPECT_EQ(ToUnion<vorn::RoleOrMemberUuid>(std::optional<CommunityRoleGuid>()), nullptr);

    vorn::ChannelUuid channel;
    ASSERT_TRUE(channel.ParseFromString(Bytes("09 04 00 00 00 00 00 00 00 18 07 22 00")));
    const auto u = ToUnion<vorn::ChannelOrChannelGroupUuid>(&channel);
    ASSERT_NE(u, nullptr);
    // The copy carries the two halves alone, so fields 3 and 4 are gone. The low half is zero and
    // proto3 does not write it.
    EXPECT_EQ(Hex(u->SerializeAsString()), "09 04 00 00 00 00 00 00 00");

    // Only the listed conversions exist.
    static_assert(UnionConvertsTo<vorn::RoleOrMemberUuid, CommunityMemberGuid>);
    // A message container converts to and from the typed ChannelGuid, as used above, but not the
    // ChannelUuid message.
    static_assert(!UnionConvertsFrom<vorn::MessageContainerUuid, vorn::ChannelUuid>);
    static_assert(!UnionConvertsTo<vorn::MessageContainerUuid, vorn::ChannelUuid>);
    // Community members are one-way: they can be read out of a role-or-member but not put into
    // one.
    static_assert(!UnionConvertsFrom<vorn::RoleOrMemberUuid, CommunityMemberGuid>);
}

}  // namespace
}  // namespace kelvane::core
