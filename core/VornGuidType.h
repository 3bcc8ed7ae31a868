#pragma once

#include <cstdint>

namespace kelvane::core {

// Entity kinds. The value is the kind tag that minting writes into byte 7 of an identifier (the
// lowest byte of its high half). The numbers 20, 22, 23, 36 to 248 and 255 name no kind.
enum class VornGuidType : std::uint8_t {
    Unknown = 0,
    Person = 1,
    Community = 2,
    Message = 3,
    Channel = 4,
    ChannelGroup = 5,
    Friendship = 6,
    FriendshipGroup = 7,
    FriendshipInvite = 8,
    App = 9,
    CommunityMemberInvite = 10,
    CommunityRole = 11,
    File = 12,
    Directory = 13,
    MessageAttachment = 14,
    DirectMessage = 15,
    DirectMessageMember = 16,
    Notification = 17,
    Device1 = 18,
    Device2 = 19,
    CommunityMemberRole = 21,
    CommunityMemberBan = 24,
    CommunityRoleMap = 25,
    CommunityLog = 26,
    Asset = 27,
    AppOrganization = 28,
    CommunityApp = 29,
    CommandIdempotency = 30,
    CommunityMember = 31,
    AppVersion = 32,
    Device3 = 33,
    Badge = 34,
    Emoji = 35,
    AppDeployment = 249,
    MessageBusServer = 250,
    WebApiServer = 251,
    HubServer = 252,
    AppHostServer = 253,
    AppHubServer = 254,
};

}  // namespace kelvane::core
