#pragma once

// The permission flag sets an app asks for in the manifest. They are named with their holder,
// AppPermissionJson, because the bare names belong to the protocol messages.

namespace kelvane::manifest::AppPermissionJson {

struct ChannelPermission {
    bool FullControl = false;
    bool UseExternalEmoji = false;
    bool CreateMessage = false;
    bool DeleteMessageOther = false;
    bool ManagePinnedMessages = false;
    bool ViewMessageHistory = false;
    bool CreateMessageAttachment = false;
    bool CreateMessageMention = false;
    bool CreateMessageReaction = false;
    bool MoveUserOther = false;
    bool VoiceMuteOther = false;
    bool VoiceDeafenOther = false;
    bool VoiceKick = false;
    bool ManageFiles = false;
    bool CreateFile = false;
    bool ViewFile = false;

    friend bool operator==(const ChannelPermission&, const ChannelPermission&) = default;
};

struct CommunityPermission {
    bool FullControl = false;
    bool ManageCommunity = false;
    bool ManageRoles = false;
    bool ManageEmojis = false;
    bool CreateInvite = false;
    bool ManageInvites = false;
    bool CreateBan = false;
    bool ManageBans = false;
    bool Kick = false;
    bool ChangeOtherNickname = false;
    bool CreateChannelGroup = false;

    friend bool operator==(const CommunityPermission&, const CommunityPermission&) = default;
};

}  // namespace kelvane::manifest::AppPermissionJson
