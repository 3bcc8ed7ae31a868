/*
 * Runs the manifest through three gates in a fixed order: app id, version, server launch entry.
 * Control leaves at the first gate that fails by throwing, so a normal return means that all three
 * passed. Progress goes through one helper that does nothing without a console.
 */
#include "manifest/AppManifestValidation.h"

#include <memory>
#include <string>

#include "core/Errors.h"
#include "core/SemanticVersion.h"
#include "core/VornGuidKinds.h"

namespace kelvane::manifest {

namespace {

// Missing and "" count as the same failure. The has_value test must come first, because
// dereferencing an empty optional is undefined.
bool IsAbsentOrEmpty(const std::optional<std::string>& text) {
    return !text.has_value() || text->empty();
}

void Progress(hosting::IConsole* console, const std::string& line) {
    if (console != nullptr) console->WriteLine(line);
}

}  // namespace

void Validate(const AppManifestJson::AppManifest& manifest, hosting::IConsole* console) {
    if (IsAbsentOrEmpty(manifest.Id)) throw core::ArgumentError("id cannot be null or empty");
    const std::string& id = *manifest.Id;
    Progress(console, "Validating app id: " + id);
    core::AppGuid app;
    if (!core::AppGuid::TryParse(id, app)) throw core::ArgumentError("id is not an app id");
    Progress(console, "App id: " + app.ToString() + " is valid.");

    if (IsAbsentOrEmpty(manifest.Version)) throw core::ArgumentError("version cannot be null or empty");
    const std::string& version = *manifest.Version;
    Progress(console, "Validating app version: " + version);
    std::unique_ptr<vorn::SemanticVersion> parsed;
    // Only the verdict matters here: the parsed object is dropped on return, and the progress line
    // repeats the text as the manifest wrote it.
    if (!core::SemanticVersion::TryParse(version, parsed)) {
        throw core::ArgumentError("version must be in semantic format 1.2.3");
    }
    Progress(console, "App version: " + version + " is valid.");

    const auto& package = manifest.Package;
    // Short-circuit order matters: package, then server, then launch, so no absent level is
    // dereferenced.
    if (!package.has_value() || !package->Server.has_value() || IsAbsentOrEmpty(package->Server->Launch)) {
        throw core::ArgumentError("package.server.launch must be defined");
    }
    Progress(console, "App server entry point is: " + *package->Server->Launch);
}

}  // namespace kelvane::manifest
