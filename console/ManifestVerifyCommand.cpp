#include "console/ManifestVerifyCommand.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "console/ArgumentEcho.h"
#include "console/ManifestFile.h"
#include "core/Errors.h"
#include "core/VornGuidKinds.h"
#include "hosting/IConsole.h"
#include "manifest/AppManifestJsonSerializerContext.h"
#include "manifest/AppManifestValidation.h"
#include "manifest/AppPermissionMapper.h"
#include "manifest/GlobalSettingsMapper.h"
#include "platform/cli/ParseResult.h"
#include "platform/os/PathText.h"

namespace kelvane::console {
namespace {

constexpr const char* ManifestFileName = "vorn-manifest.json";

// The text must not be empty, since back() needs a last character; ManifestPath tests for that
// first. A backslash counts only where it is the platform's separator, as elsewhere it can be part
// of a name.
bool EndsWithSeparator(const std::string& dir) {
    char last = dir.back();
    return last == '/' || (std::filesystem::path::preferred_separator == '\\' && last == '\\');
}

// The directory as typed, followed by the file name: not made absolute, not normalised.
std::string ManifestPath(const std::optional<std::string>& dir) {
    // With no directory the bare file name is used, relative to the working directory. Both "app/"
    // and, on POSIX, "app" give "app/vorn-manifest.json".
    if (!dir || dir->empty()) return ManifestFileName;
    if (EndsWithSeparator(*dir)) return *dir + ManifestFileName;
    return *dir + static_cast<char>(std::filesystem::path::preferred_separator) + ManifestFileName;
}

// Reads, validates and maps the manifest as an upload would; raises on the first failure.
void Check(const std::string& text, bool verbose, hosting::IConsole& console) {
    const auto& context = manifest::AppManifestJson::AppManifestJsonSerializerContext::Default();
    auto read = context.Deserialize(text);
    if (!read) throw core::InvalidStateError("Unable to find or decode the manifest");
    const auto& appManifest = *read;
    manifest::Validate(appManifest, &console);
    // The mapped result is dropped: the call is made for the errors it may raise.
    manifest::MapPermissions(appManifest.Permissions);
    if (appManifest.Settings) {
        // The settings are mapped under the app's id, so the id is parsed here only when there are
        // settings.
        auto appId = core::AppGuid::Parse(appManifest.Id.value_or(""));
        manifest::GlobalSettingsMapper::ToGlobalSettings(*appManifest.Settings, appId);
    }
    console.WriteLine("Manifest file is valid");
    if (verbose) console.WriteLine(context.Serialize(appManifest));
}

}  // namespace

ManifestVerifyCommand::ManifestVerifyCommand() : cli::Command("manifest", "Manifest actions") {
    auto dir = std::make_shared<cli::Option<std::string>>("--dir", std::vector<std::string>{"-d"},
                                                          "Full path to app's root directory");
    auto verbose = std::make_shared<cli::Option<bool>>("--verbose", std::vector<std::string>{"-v"},
                                                       "Set to true for verbose build and packaging output");
    auto verify = std::make_shared<cli::Command>("verify", "Verify valid manifest");
    verify->Add(dir);
    verify->Add(verbose);
    // The options are captured as shared pointers, so they stay alive as long as the action that
    // looks up their values.
    verify->SetAction([dir, verbose](const cli::ParseResult& result, std::stop_token) {
        return OnManifestVerifyAsync(result.GetValue(*dir), result.GetValue(*verbose).value_or(false));
    });
    Add(verify);
}

int ManifestVerifyCommand::OnManifestVerifyAsync(const std::optional<std::string>& dir, bool verbose) {
    auto& console = hosting::SystemConsole::Instance();
    auto path = ManifestPath(dir);
    std::error_code error;
    if (!std::filesystem::is_regular_file(os::PathFromUtf8(path), error)) {
        console.WriteLine("No manifest file '" + ShownArgument(path) + "' found");
        return 1;
    }
    const auto text = ReadManifestFile(path);
    try {
        if (!text) throw manifest::AppManifestJson::AppManifestJsonSerializerContext::DocumentTooLarge();
        Check(*text, verbose, console);
        return 0;
    } catch (const std::exception& failure) {
        console.WriteLine(std::string("Manifest validation error: ") + failure.what());
        return 2;
    }
}

}  // namespace kelvane::console
