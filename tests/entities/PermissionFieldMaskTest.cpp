/*
 * Checks how MergeFieldMask compares two permission messages and adds to a mask the path of each
 * field in which they differ. The tests fill a pair of messages, merge them and read the paths
 * back in order. A merge only appends: paths already in the mask stay, and a second merge of the
 * same pair adds the same paths again, so a test that needs a clean result starts with a new mask.
 */
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "entities/PermissionFieldMask.h"

namespace kelvane::entities {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies the repeated field into a vector, so that content and order can be compared at once.
std::vector<std::string> Paths(const google::protobuf::FieldMask& mask) {
    return {mask.paths().begin(), mask.paths().end()};
}

TEST(MergeFieldMask, ChannelSetsInTheirFixedOrder) {
    vorn::ChannelPermission a, b;
    google::protobuf::FieldMask mask;
    // Equal messages add nothing, so the same mask is still empty for the merge below.
    MergeFieldMask(a, b, mask);
    EXPECT_THAT(Paths(mask), IsEmpty());

    // A flag set on either side counts as a difference. The paths do not follow the order of these
    // calls: channel_view is set first and comes last.
    a.set_channel_view(true);
    b.set_channel_app_kick(true);
    b.set_channel_full_control(true);
    b.set_channel_manage_files(true);
    MergeFieldMask(a, b, mask);
    EXPECT_THAT(Paths(mask), ElementsAre("channel_app_kick", "channel_full_control", "channel_manage_files",
                                         "channel_view"));
}

TEST(MergeFieldMask, PrefixIsPutInFrontWithoutSeparatorAndPathsAccumulate) {
    struct Case {
        std::optional<std::string_view> start;
        std::vector<std::string> expected;
    };
    // Each case merges twice, so the pair of paths appears twice after "keep". An absent prefix
    // and an empty one give the same result. No dot is added: "x" yields "xchannel_view", so a
    // caller who wants a separator must put it in the prefix, as "perm." does.
    const Case cases[] = {
        {std::nullopt, {"keep", "channel_app_kick", "channel_view", "channel_app_kick", "channel_view"}},
        {"", {"keep", "channel_app_kick", "channel_view", "channel_app_kick", "channel_view"}},
        {"perm.",
         {"keep", "perm.channel_app_kick", "perm.channel_view", "perm.channel_app_kick",
          "perm.channel_view"}},
        {"x", {"keep", "xchannel_app_kick", "xchannel_view", "xchannel_app_kick", "xchannel_view"}},
    };
    vorn::ChannelPermission a, b;
    a.set_channel_view(true);
    a.set_channel_app_kick(true);
    for (const Case& c : cases) {
        google::protobuf::FieldMask mask;
        mask.add_paths("keep");
        MergeFieldMask(a, b, mask, c.start);
        MergeFieldMask(a, b, mask, c.start);
        EXPECT_EQ(Paths(mask), c.expected) << c.start.value_or("(absent)");
    }
}

TEST(MergeFieldMask, OverlayTellsAbsentFromFalse) {
    vorn::ChannelOverlayPermission absent, presentFalse, presentTrue, otherFalse;
    // Calling mutable_ creates the wrapper message, so the field is present even though its value
    // is false.
    presentFalse.mutable_channel_full_control()->set_value(false);
    presentTrue.mutable_channel_full_control()->set_value(true);
    otherFalse.mutable_channel_full_control()->set_value(false);

    // The four merges share one mask: absent against false and false against true add a path each,
    // while false against false and absent against absent add none. That leaves the same path
    // twice.
    google::protobuf::FieldMask mask;
    MergeFieldMask(absent, presentFalse, mask);
    MergeFieldMask(presentFalse, presentTrue, mask);
    MergeFieldMask(presentFalse, otherFalse, mask);
    MergeFieldMask(absent, absent, mask);
    EXPECT_THAT(Paths(mask), ElementsAre("channel_full_control", "channel_full_control"));
}

TEST(MergeFieldMask, CommunityOrderDiffersFromFieldNumbers) {
    vorn::CommunityPermission a, b;
    // Full control is set first here, yet its path is expected last.
    a.set_community_full_control(true);
    a.set_community_manage_apps(true);
    a.set_community_change_my_nickname(true);
    a.set_community_manage_roles(true);
    google::protobuf::FieldMask mask;
    MergeFieldMask(a, b, mask);
    EXPECT_THAT(Paths(mask), ElementsAre("community_change_my_nickname", "community_manage_apps",
                                         "community_manage_roles", "community_full_control"));
}

TEST(MergeFieldMask, EveryFlagHasExactlyOnePath) {
    vorn::ChannelPermission allChannel;
    const auto* cd = allChannel.GetDescriptor();
    // Sets the fields through reflection, so the test needs no list of names. SetBool requires
    // each field to be a single bool. Merged with an empty message, each of them then differs.
    for (int i = 0; i < cd->field_count(); ++i)
        allChannel.GetReflection()->SetBool(&allChannel, cd->field(i), true);
    google::protobuf::FieldMask channelMask;
    MergeFieldMask(allChannel, vorn::ChannelPermission{}, channelMask);
    EXPECT_EQ(channelMask.paths_size(), 21);

    vorn::CommunityPermission allCommunity;
    const auto* md = allCommunity.GetDescriptor();
    for (int i = 0; i < md->field_count(); ++i)
        allCommunity.GetReflection()->SetBool(&allCommunity, md->field(i), true);
    google::protobuf::FieldMask communityMask;
    MergeFieldMask(allCommunity, vorn::CommunityPermission{}, communityMask);
    EXPECT_EQ(communityMask.paths_size(), 14);
    // The count alone cannot tell a repeated path that hides a missing one. std::unique only finds
    // neighbours that are equal, hence the sort before it; it returns the end when it drops
    // nothing.
    std::vector<std::string> sorted(communityMask.paths().begin(), communityMask.paths().end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

}  // namespace
}  // namespace kelvane::entities
