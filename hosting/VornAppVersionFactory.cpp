/*
 * Works out how the running program identifies itself. The shorter overload reads name and version
 * from the executable and passes them to the longer one, which picks the first usable source for
 * each and derives the user agent and service name from them.
 */
#include "hosting/VornAppVersionFactory.h"

#include "core/Errors.h"
#include "hosting/VornCapitalization.h"
#include "platform/os/PathText.h"
#include "platform/os/ProgramDirectory.h"

#include <exception>

namespace kelvane::hosting {

VornModuleInfo VornModuleInfo::EntryModule() {
    VornModuleInfo module;
    try {
        auto stem = os::PathToUtf8(os::ProgramPath().stem());
        // An empty stem leaves the name absent, so that the factory's fallback to "Unknown"
        // applies.
        if (!stem.empty()) module.Name = stem;
    } catch (const std::exception&) {
        // No entry module known: the name stays absent.
    }
    module.Version = core::VersionNumber::TryParse(StampedProgramVersion());
    return module;
}

core::VornAppVersion VornAppVersionFactory::CreateVornAppVersion(
    const apphost::IHostEnvironment& environment, std::optional<std::string_view> instance,
    const VornBuildInformation& buildInformation) {
    return CreateVornAppVersion(environment, instance, buildInformation, VornModuleInfo::EntryModule());
}

core::VornAppVersion VornAppVersionFactory::CreateVornAppVersion(const apphost::IHostEnvironment& environment,
                                                                 std::optional<std::string_view> instance,
                                                                 const VornBuildInformation& info,
                                                                 const VornModuleInfo& module) {
    std::string name;
    if (!IsNullOrWhiteSpace(environment.ApplicationName()))
        name = environment.ApplicationName();
    else
        name = module.Name.value_or("Unknown");

    std::optional<core::VersionNumber> version;
    // A reference name that does not parse as a version, such as a branch name, leaves this empty
    // and the module's version is taken.
    if (info.GitHubRefName()) version = core::VersionNumber::TryParse(*info.GitHubRefName());
    if (!version) version = module.Version;

    // Must run before the 0.0 fallback below, so that the fallback reaches the record but not the
    // user agent. Outside a GitHub build the describe text is used even when a version is known.
    std::string versionText =
        info.GitHubBuild() && version ? version->ToString() : info.Describe().value_or("");
    if (!version) version = core::VersionNumber(0, 0);

    std::string userAgent = name + "/" + versionText;
    constexpr std::string_view kPrefix = "VornApp.";
    // "VornApp.Orders" becomes "Orders", while the user agent keeps the full name. The match is
    // case-sensitive, and the bare name "VornApp." leaves nothing and raises the error below.
    std::string serviceName = name.starts_with(kPrefix) ? name.substr(kPrefix.size()) : name;
    if (IsNullOrWhiteSpace(serviceName)) throw core::InvalidStateError("Invalid application name " + name);

    return core::VornAppVersion(userAgent, name, version, VornCapitalization::ToFirstUpper(instance),
                                environment.EnvironmentName(), info.Branch(), info.CommitHash(), serviceName);
}

}  // namespace kelvane::hosting
