#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_services/services/app_services/app_version.pb.h"
#include "console/AppPushResult.h"
#include "console/DevPortalClient.h"
#include "console/IDevPortalClientFactory.h"
#include "hosting/IConsole.h"
#include "manifest/AppManifestJson.h"

namespace kelvane::console {

// The push of a package to the developer portal: every outcome is a line and an exit code.
class AppPublisherTasks {
  public:
    // The largest chunk of the package that one upload message carries.
    static constexpr std::size_t ChunkSize = 1'000'000;

    // The push by token: "Invalid token provided" and code 1 for a token text that is not a
    // developer token; otherwise the push over a new connection to host. Errors of opening the
    // connection (an unusable address) are not caught.
    static AppPushResult AppPushAsync(IDevPortalClientFactory& factory, hosting::IConsole& console,
                                      const std::string& packagePath, const std::string& token,
                                      const std::optional<std::string>& host);

    // The push over an open connection. A package or manifest that cannot be read, a failing List
    // and an Upload call that cannot be opened raise; every other outcome is a line and a code.
    static AppPushResult AppPushAsync(DevPortalClient& connection, hosting::IConsole& console,
                                      const std::string& packagePath);

    // The first message of the upload. Maps the settings, then the permissions; raises when the
    // manifest's settings cannot be mapped.
    static vorn::app::AppVersionUploadMetadata CreateUploadMetadata(
        const manifest::AppManifestJson::AppManifest& manifest, const core::AppGuid& appId,
        const std::string& packagePath, std::int64_t totalSize);
};

}  // namespace kelvane::console
