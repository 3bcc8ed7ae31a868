#pragma once

// Turns the manifest's permission flag sets into the permission messages of an upload.

#include <optional>

#include "manifest/AppManifestJson.h"
#include "webapi/permission.pb.h"

namespace kelvane::manifest {

struct AppPermissionMapper {
    // The sixteen manifest flags copied into their fields; every other flag, channel view
    // included, stays false.
    static vorn::ChannelPermission ToChannelPermissionFlags(
        const AppPermissionJson::ChannelPermission& channel);
    // The eleven manifest flags copied; every other flag stays false.
    static vorn::CommunityPermission ToCommunityPermission(
        const AppPermissionJson::CommunityPermission& community);

    // The channel set as it leaves the program: the manifest flags, and channel view granted
    // whatever the manifest says.
    static vorn::ChannelPermission ToChannelPermission(const AppPermissionJson::ChannelPermission& channel);
};

// The permission messages of a manifest; a set the manifest does not give stays absent.
struct MappedPermissions {
    std::optional<vorn::CommunityPermission> Community;
    std::optional<vorn::ChannelPermission> Channel;
};

// Maps the community set, then the channel set (granting channel view), as both the verify and
// the push road do.
MappedPermissions MapPermissions(const std::optional<AppManifestJson::AppManifestPermission>& permissions);

}  // namespace kelvane::manifest
