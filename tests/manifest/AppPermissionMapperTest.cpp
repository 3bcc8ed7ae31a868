/*
 * Checks how the permission flags of a manifest become protobuf messages, by comparing serialized
 * bytes in hex. Most rows turn on a single flag, so a flag copied to the wrong field shows up as
 * different bytes. False flags leave no bytes, which is why a set with nothing granted can
 * serialize to an empty text. Channel permissions have two conversions, one with the plain flags
 * and one that also grants channel view. MapPermissions is tested last and joins the channel and
 * community conversions, each applied only when the manifest has that set.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "manifest/AppPermissionMapper.h"
#include "support/HexBytes.h"

namespace kelvane::manifest {
namespace {

using kelvane::testing::Hex;
using ChannelJson = AppPermissionJson::ChannelPermission;
using CommunityJson = AppPermissionJson::CommunityPermission;

// The sixteen values are matched to the fields by position. A field added to the struct later
// would keep its default here until a value is added.
ChannelJson AllChannel() {
    return ChannelJson{true, true, true, true, true, true, true, true,
                       true, true, true, true, true, true, true, true};
}

// Eleven values, again matched by position.
CommunityJson AllCommunity() {
    return CommunityJson{true, true, true, true, true, true, true, true, true, true, true};
}

// The rows pin both channel conversions side by side. File rights get separate rows because
// managing and creating files are neighbouring flags that are easily swapped.
TEST(AppPermissionMapper, ChannelFlagsGoToTheirOwnFields) {
    struct Case {
        const char* name;
        std::function<void(ChannelJson&)> set;
        const char* flags;    // without channel view
        const char* granted;  // as it leaves the program
    };
    // The granted column is the flags column plus "60 01" for channel view, placed by field number
    // and not at the end. Full control gives "50 01 60 01", while external emoji gives "60 01 68
    // 01". Even the row with no flags ends up with channel view.
    const Case cases[] = {
        {"all false", [](ChannelJson&) {}, "", "60 01"},
        {"full control", [](ChannelJson& c) { c.FullControl = true; }, "50 01", "50 01 60 01"},
        {"use external emoji", [](ChannelJson& c) { c.UseExternalEmoji = true; }, "68 01", "60 01 68 01"},
        {"manage files, not create file", [](ChannelJson& c) { c.ManageFiles = true; }, "E8 01 01",
         "60 01 E8 01 01"},
        {"create file, not manage files", [](ChannelJson& c) { c.CreateFile = true; }, "E0 01 01",
         "60 01 E0 01 01"},
        {"move user other", [](ChannelJson& c) { c.MoveUserOther = true; }, "B0 01 01", "60 01 B0 01 01"},
        {"voice mute other", [](ChannelJson& c) { c.VoiceMuteOther = true; }, "C0 01 01", "60 01 C0 01 01"},
        {"view file", [](ChannelJson& c) { c.ViewFile = true; }, "F0 01 01", "60 01 F0 01 01"},
        {"all true", [](ChannelJson& c) { c = AllChannel(); },
         "50 01 68 01 70 01 78 01 80 01 01 88 01 01 90 01 01 98 01 01 A0 01 01 B0 01 01 C0 01 01 C8 01 01 "
         "D0 01 01 E0 01 01 E8 01 01 F0 01 01",
         "50 01 60 01 68 01 70 01 78 01 80 01 01 88 01 01 90 01 01 98 01 01 A0 01 01 B0 01 01 C0 01 01 C8 01 "
         "01 "
         "D0 01 01 E0 01 01 E8 01 01 F0 01 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object starts with its flags false, as the first row confirms, so each row's bytes
        // come from its own change alone.
        ChannelJson json;
        c.set(json);
        EXPECT_EQ(Hex(AppPermissionMapper::ToChannelPermissionFlags(json).SerializeAsString()), c.flags);
        EXPECT_EQ(Hex(AppPermissionMapper::ToChannelPermission(json).SerializeAsString()), c.granted);
    }
    // With every JSON flag on, these four message fields still stay false: no manifest flag leads
    // to them.
    const auto all = AppPermissionMapper::ToChannelPermission(AllChannel());
    EXPECT_FALSE(all.channel_make_message_public());
    EXPECT_FALSE(all.channel_voice_talk());
    EXPECT_FALSE(all.channel_video_stream_media());
    EXPECT_FALSE(all.channel_app_kick());
}

// Unlike channels, communities get nothing implied: a set without flags gives an empty message.
// Full control also sets its own field only and does not switch on the others.
TEST(AppPermissionMapper, CommunityFlagsGoToTheirOwnFields) {
    struct Case {
        const char* name;
        std::function<void(CommunityJson&)> set;
        const char* bytes;
    };
    const Case cases[] = {
        {"all false", [](CommunityJson&) {}, ""},
        {"full control", [](CommunityJson& c) { c.FullControl = true; }, "90 01 01"},
        {"manage community", [](CommunityJson& c) { c.ManageCommunity = true; }, "50 01"},
        {"create invite", [](CommunityJson& c) { c.CreateInvite = true; }, "70 01"},
        {"kick", [](CommunityJson& c) { c.Kick = true; }, "98 01 01"},
        {"change other nickname", [](CommunityJson& c) { c.ChangeOtherNickname = true; }, "A8 01 01"},
        {"create channel group", [](CommunityJson& c) { c.CreateChannelGroup = true; }, "B0 01 01"},
        {"all true", [](CommunityJson& c) { c = AllCommunity(); },
         "50 01 58 01 60 01 70 01 78 01 80 01 01 88 01 01 90 01 01 98 01 01 A8 01 01 B0 01 01"},
    };
    for (const Case& c : cases) {
        CommunityJson json;
        c.set(json);
        EXPECT_EQ(Hex(AppPermissionMapper::ToCommunityPermission(json).SerializeAsString()), c.bytes)
            << c.name;
    }
    // These three fields stay false even when all eleven community flags are on.
    const auto all = AppPermissionMapper::ToCommunityPermission(AllCommunity());
    EXPECT_FALSE(all.community_manage_audit_log());
    EXPECT_FALSE(all.community_change_my_nickname());
    EXPECT_FALSE(all.community_manage_apps());
}

// An absent set stays absent and does not turn into a message full of false values. A set that is
// present but empty is different: the channel one still yields channel view.
TEST(AppPermissionMapper, MapsOnlyTheSetsTheManifestGives) {
    EXPECT_FALSE(MapPermissions(std::nullopt).Channel.has_value());
    EXPECT_FALSE(MapPermissions(std::nullopt).Community.has_value());

    AppManifestJson::AppManifestPermission onlyChannel;
    // Creates a channel set with no flag on, the smallest manifest entry that counts as present.
    onlyChannel.Channel.emplace();
    const auto mapped = MapPermissions(onlyChannel);
    ASSERT_TRUE(mapped.Channel.has_value());
    EXPECT_TRUE(mapped.Channel->channel_view());
    EXPECT_FALSE(mapped.Community.has_value());

    // Adding a full community set must not touch the channel result, which stays at "60 01".
    AppManifestJson::AppManifestPermission both = onlyChannel;
    both.Community = AllCommunity();
    const auto full = MapPermissions(both);
    ASSERT_TRUE(full.Community.has_value());
    EXPECT_TRUE(full.Community->community_full_control());
    EXPECT_EQ(Hex(full.Channel->SerializeAsString()), "60 01");
}

}  // namespace
}  // namespace kelvane::manifest
