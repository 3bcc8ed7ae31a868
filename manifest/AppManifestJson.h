#pragma once

// The model of the app manifest "vorn-manifest.json". Plain data: every member starts at its
// default; a text, list or sub-object that a document set to null is absent (an empty optional),
// even where its default is present. Flags are never absent.

#include <optional>
#include <string>
#include <vector>

#include "manifest/AppPermissionJson.h"
#include "manifest/GlobalSettingsJson.h"

namespace kelvane::manifest::AppManifestJson {

// A list of texts whose elements may be absent (a null element).
using TextList = std::vector<std::optional<std::string>>;

struct AppManifestPackageClient {
    // Directory of the built client files, relative to the app directory.
    std::optional<std::string> Deploy = std::string();

    friend bool operator==(const AppManifestPackageClient&, const AppManifestPackageClient&) = default;
};

struct AppManifestPackageServer {
    // The server's entry point.
    std::optional<std::string> Launch = std::string();
    // Directories, relative to the app directory, placed in the server archive.
    std::optional<TextList> Deploy = TextList{};
    // Node-modules directories placed after the deploy directories.
    std::optional<TextList> NodeModules = TextList{};

    friend bool operator==(const AppManifestPackageServer&, const AppManifestPackageServer&) = default;
};

struct AppManifestPackage {
    std::optional<AppManifestPackageClient> Client = AppManifestPackageClient{};
    std::optional<AppManifestPackageServer> Server = AppManifestPackageServer{};

    friend bool operator==(const AppManifestPackage&, const AppManifestPackage&) = default;
};

struct AppManifestPermission {
    std::optional<AppPermissionJson::ChannelPermission> Channel;
    std::optional<AppPermissionJson::CommunityPermission> Community;

    friend bool operator==(const AppManifestPermission&, const AppManifestPermission&) = default;
};

struct AppManifest {
    // The version being built, in semantic form.
    std::optional<std::string> Version = std::string();
    // The app's identifier in any identifier text form.
    std::optional<std::string> Id = std::string();
    std::optional<GlobalSettingsJson::GlobalSettings> Settings;
    std::optional<AppManifestPermission> Permissions;
    std::optional<AppManifestPackage> Package = AppManifestPackage{};

    friend bool operator==(const AppManifest&, const AppManifest&) = default;
};

}  // namespace kelvane::manifest::AppManifestJson
