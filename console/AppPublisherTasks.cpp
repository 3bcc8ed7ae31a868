#include "console/AppPublisherTasks.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "console/AppPackager.h"
#include "console/ArgumentEcho.h"
#include "console/ClientToken.h"
#include "core/Errors.h"
#include "core/VornUuidOps.h"
#include "manifest/AppManifestValidation.h"
#include "manifest/AppPermissionMapper.h"
#include "manifest/GlobalSettingsMapper.h"
#include "platform/grpcweb/Status.h"
#include "platform/os/PathText.h"
#include "platform/tar/ByteStream.h"
#include "platform/text/LineText.h"

namespace kelvane::console {
namespace {

// A regular file at the path, or a link to one. A fifo, a device or a socket is none: reading the
// manifest would drain it (or wait for a writer forever) and the upload could not read it again.
bool PackageExists(const std::string& packagePath) {
    std::error_code error;
    const auto status = std::filesystem::status(os::PathFromUtf8(packagePath), error);
    return !error && std::filesystem::is_regular_file(status);
}

std::string FileNameOf(const std::string& packagePath) {
    return os::PathToUtf8(os::PathFromUtf8(packagePath).filename());
}

// Fills `size` bytes of the buffer as far as the file goes, so that every chunk but the last is whole.
std::size_t ReadFull(tar::FileSource& file, std::vector<char>& buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const auto got = file.Read(buffer.data() + filled, size - filled);
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

[[noreturn]] void ThrowPackageChanged(const std::string& how) {
    throw core::IoError("The package file changed while it was being uploaded: " + how);
}

// The greatest listed version; the first of equal ones; entries without a version do not count.
const vorn::SemanticVersion* LatestVersion(const vorn::app::AppVersionListResponse& list) {
    // The result points into the list, so it is valid only while that response lives unchanged. It
    // stays null when no entry carries a version.
    const vorn::SemanticVersion* latest = nullptr;
    for (const auto& entry : list.app_versions()) {
        if (!entry.has_app_version()) continue;
        if (latest == nullptr || core::SemanticVersion::CompareTo(entry.app_version(), latest) > 0)
            latest = &entry.app_version();
    }
    return latest;
}

// Exists, with every failure turned into its line; true when the portal knows the app.
bool CheckAppExists(DevPortalClient& connection, hosting::IConsole& console, const core::AppGuid& appId) {
    const auto idText = appId.ToString();
    vorn::app::AppExistsRequest request;
    *request.mutable_id() = core::ToUuid(appId);
    try {
        if (connection.AppClient().Exists(request).exists()) return true;
    } catch (const grpcweb::RpcError& error) {
        if (error.Code() == grpcweb::StatusCode::PermissionDenied)
            console.WriteLine("Authentication failed");
        else
            console.WriteLine("Failed to verify App ID '" + idText + "': " + grpcweb::MixedCaseName(error.Code()));
        return false;
    } catch (const std::exception& error) {
        console.WriteLine("Failed to verify App ID '" + idText + "': " + text::EscapeToOneLine(error.what()));
        return false;
    }
    console.WriteLine("An App with the ID '" + idText + "' was not found on the Vorn server.");
    console.WriteLine("You must create an App before you can push a version to it.");
    return false;
}

// Streams the metadata, then the package in chunks, and reads the new version's identifier.
// Raises on any failure; the call is then dropped before it is complete, which aborts it.
core::AppVersionGuid Upload(appservices::AppVersionGrpcService::UploadCall& call,
                            const manifest::AppManifestJson::AppManifest& manifest, const core::AppGuid& appId,
                            const std::string& packagePath) {
    const auto path = os::PathFromUtf8(packagePath);
    tar::FileSource file(path);
    const auto totalSize = static_cast<std::int64_t>(std::filesystem::file_size(path));

    vorn::app::AppVersionUploadRequest request;
    *request.mutable_metadata() = AppPublisherTasks::CreateUploadMetadata(manifest, appId, packagePath, totalSize);
    call.Write(request);

    // A file cut or grown under the upload would reach the portal as a whole but wrong package: the
    // upload stops at the first sign of it and never sends more than it announced.
    const auto announced = std::to_string(totalSize);
    std::vector<char> buffer(AppPublisherTasks::ChunkSize);
    std::int64_t sent = 0;
    while (sent < totalSize) {
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), totalSize - sent));
        const auto n = ReadFull(file, buffer, wanted);
        if (n < wanted)
            ThrowPackageChanged(std::to_string(sent + static_cast<std::int64_t>(n)) + " bytes were read of the " +
                                announced + " announced.");
        std::error_code sizeError;
        const auto size = std::filesystem::file_size(path, sizeError);
        if (!sizeError && static_cast<std::int64_t>(size) != totalSize)
            ThrowPackageChanged("it holds " + std::to_string(size) + " bytes now, of the " + announced +
                                " announced.");
        // The one copy of the chunk: into the reused message, whose string keeps its capacity.
        request.mutable_chunk()->assign(buffer.data(), n);
        call.Write(request);
        sent += static_cast<std::int64_t>(n);
    }
    char more = 0;
    if (file.Read(&more, 1) != 0) ThrowPackageChanged("it holds more than the " + announced + " bytes announced.");
    call.Complete();

    const auto response = call.GetResponse();
    if (!response.has_id() || (response.id().high64() == 0 && response.id().low64() == 0))
        throw std::runtime_error("The portal's answer holds no identifier for the new version.");
    return core::ToTypedGuid(response.id());
}

}  // namespace

vorn::app::AppVersionUploadMetadata AppPublisherTasks::CreateUploadMetadata(
    const manifest::AppManifestJson::AppManifest& manifest, const core::AppGuid& appId,
    const std::string& packagePath, std::int64_t totalSize) {
    vorn::app::AppVersionUploadMetadata metadata;
    // Without settings in the manifest the field stays unset. The permissions below follow the
    // same rule.
    if (manifest.Settings)
        *metadata.mutable_settings() = manifest::GlobalSettingsMapper::ToGlobalSettings(*manifest.Settings, appId);
    auto permissions = manifest::MapPermissions(manifest.Permissions);
    if (permissions.Community) *metadata.mutable_community_permission() = std::move(*permissions.Community);
    if (permissions.Channel) *metadata.mutable_channel_permission() = std::move(*permissions.Channel);

    // Every level is optional, so all three are tested before Launch is dereferenced further down.
    // Mapping has already run by now, so its errors surface ahead of this one.
    if (!manifest.Package || !manifest.Package->Server || !manifest.Package->Server->Launch)
        throw core::InvalidStateError("package.server.launch must be defined");
    auto version = core::SemanticVersion::Parse(manifest.Version);
    if (!version) throw core::InvalidStateError("version must be in semantic format 1.2.3");

    // Only the last component of the path is sent: "out/app.pkg" becomes "app.pkg", which keeps
    // local directories out of the message.
    metadata.set_filename(FileNameOf(packagePath));
    metadata.set_server_entry_point(*manifest.Package->Server->Launch);
    metadata.set_total_size(totalSize);
    *metadata.mutable_app_id() = core::ToUuid(appId);
    *metadata.mutable_app_version() = *version;
    *metadata.mutable_api_version() = *core::SemanticVersion::Parse("1.0.0");
    return metadata;
}

AppPushResult AppPublisherTasks::AppPushAsync(IDevPortalClientFactory& factory, hosting::IConsole& console,
                                              const std::string& packagePath, const std::string& token,
                                              const std::optional<std::string>& host) {
    // Parsed before the factory is used, so a malformed token opens no connection. The line
    // written for it leaves out the token text, which is a secret.
    const auto clientToken = ClientToken::Parse(token);
    if (!clientToken) {
        console.WriteLine("Invalid token provided");
        return AppPushResult{1, std::nullopt, std::nullopt};
    }
    // Released when the push ends; nothing else holds it.
    const auto connection = factory.GetConnectionForToken(host, *clientToken, std::stop_token());
    return AppPushAsync(*connection, console, packagePath);
}

AppPushResult AppPublisherTasks::AppPushAsync(DevPortalClient& connection, hosting::IConsole& console,
                                              const std::string& packagePath) {
    if (!PackageExists(packagePath)) {
        console.WriteLine("App package '" + ShownArgument(packagePath) + "' not found");
        return AppPushResult{2, std::nullopt, std::nullopt};
    }

    const auto manifest = AppPackager::GetManifestFromExistingPackage(packagePath);
    manifest::Validate(manifest, &console);
    // Validation has accepted both texts.
    const auto appId = core::VornGuid::Parse<core::AppGuid>(manifest.Id.value_or(std::string()));
    const auto version = core::SemanticVersion::Parse(manifest.Version);
    if (!version) throw core::InvalidStateError("version must be in semantic format 1.2.3");

    if (!CheckAppExists(connection, console, appId)) return AppPushResult{6, std::nullopt, std::nullopt};

    console.WriteLine("App exists.  Checking versions...");
    vorn::app::AppVersionListRequest listRequest;
    *listRequest.mutable_app_id() = core::ToUuid(appId);
    const auto list = connection.AppVersionClient().List(listRequest);
    if (const auto* latest = LatestVersion(list)) {
        const auto latestText = core::SemanticVersion::ToVersionString(*latest);
        console.WriteLine("The latest version is: " + latestText);
        if (core::SemanticVersion::CompareTo(*version, latest) <= 0) {
            console.WriteLine("The version you're trying to push '" + manifest.Version.value_or(std::string()) +
                              "' is not greater than the latest existing version '" + latestText +
                              "'.  Please update the version in the manifest and try again.");
            return AppPushResult{7, std::nullopt, std::nullopt};
        }
    }

    const auto versionText = core::SemanticVersion::ToVersionString(*version);
    console.WriteLine("Uploading package for v " + versionText + "...");
    std::optional<appservices::AppVersionGrpcService::UploadCall> call(connection.AppVersionClient().Upload());
    try {
        const auto id = Upload(*call, manifest, appId, packagePath);
        call.reset();
        console.WriteLine("AppVersion " + versionText + " has successfully been uploaded and assigned an ID of " +
                          id.ToString());
        return AppPushResult{0, *version, appId};
    } catch (const std::exception& error) {
        // Ends the request before its stream is complete, so the portal never takes a partial package.
        call.reset();
        console.WriteLine("Failed to upload app: " + text::EscapeToOneLine(error.what()));
        return AppPushResult{2, std::nullopt, std::nullopt};
    }
}

}  // namespace kelvane::console
