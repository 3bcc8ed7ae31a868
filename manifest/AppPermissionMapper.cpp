/*
 * Copies the manifest's permission flags one by one into protobuf messages and decides which of
 * the two sets are present in the result. MapPermissions is the entry for a whole manifest: it
 * hands the community set to a plain copy and the channel set to ToChannelPermission, which copies
 * first and then adds the view flag.
 */
#include "manifest/AppPermissionMapper.h"

namespace kelvane::manifest {

// The message starts with its flags false, so a flag added to the manifest struct stays false in
// the upload until a setter line is added here.
vorn::ChannelPermission AppPermissionMapper::ToChannelPermissionFlags(
    const AppPermissionJson::ChannelPermission& c) {
    vorn::ChannelPermission m;
    m.set_channel_full_control(c.FullControl);
    m.set_channel_use_external_emoji(c.UseExternalEmoji);
    m.set_channel_create_message(c.CreateMessage);
    m.set_channel_delete_message_other(c.DeleteMessageOther);
    m.set_channel_manage_pinned_messages(c.ManagePinnedMessages);
    m.set_channel_view_message_history(c.ViewMessageHistory);
    m.set_channel_create_message_attachment(c.CreateMessageAttachment);
    m.set_channel_create_message_mention(c.CreateMessageMention);
    m.set_channel_create_message_reaction(c.CreateMessageReaction);
    m.set_channel_move_user_other(c.MoveUserOther);
    m.set_channel_voice_mute_other(c.VoiceMuteOther);
    m.set_channel_voice_deafen_other(c.VoiceDeafenOther);
    m.set_channel_voice_kick(c.VoiceKick);
    m.set_channel_create_file(c.CreateFile);
    m.set_channel_manage_files(c.ManageFiles);
    m.set_channel_view_file(c.ViewFile);
    return m;
}

vorn::CommunityPermission AppPermissionMapper::ToCommunityPermission(
    const AppPermissionJson::CommunityPermission& c) {
    vorn::CommunityPermission m;
    m.set_community_manage_community(c.ManageCommunity);
    m.set_community_manage_roles(c.ManageRoles);
    m.set_community_manage_emojis(c.ManageEmojis);
    m.set_community_create_invite(c.CreateInvite);
    m.set_community_manage_invites(c.ManageInvites);
    m.set_community_create_ban(c.CreateBan);
    m.set_community_manage_bans(c.ManageBans);
    m.set_community_full_control(c.FullControl);
    m.set_community_kick(c.Kick);
    m.set_community_change_other_nickname(c.ChangeOtherNickname);
    m.set_community_create_channel_group(c.CreateChannelGroup);
    return m;
}

vorn::ChannelPermission AppPermissionMapper::ToChannelPermission(
    const AppPermissionJson::ChannelPermission& channel) {
    // The manifest struct has no view member, so the grant is made here. A channel set with every
    // flag false still yields a message with channel view true.
    vorn::ChannelPermission m = ToChannelPermissionFlags(channel);
    m.set_channel_view(true);
    return m;
}

MappedPermissions MapPermissions(const std::optional<AppManifestJson::AppManifestPermission>& permissions) {
    MappedPermissions mapped;
    // Without a permission section both sets stay absent, and channel view is not granted either.
    if (!permissions.has_value()) return mapped;
    // The test is on presence, not on the flags: a community set whose flags are all false still
    // gives a present message, which differs from an absent one.
    if (permissions->Community)
        mapped.Community = AppPermissionMapper::ToCommunityPermission(*permissions->Community);
    if (permissions->Channel)
        mapped.Channel = AppPermissionMapper::ToChannelPermission(*permissions->Channel);
    return mapped;
}

}  // namespace kelvane::manifest
