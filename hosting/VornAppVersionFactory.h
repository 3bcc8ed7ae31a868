#pragma once

#include "core/VersionNumber.h"
#include "core/VornAppVersion.h"
#include "hosting/VornBuildInformation.h"
#include "platform/apphost/Host.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::hosting {

// Name and version of the program's entry module.
struct VornModuleInfo {
    std::optional<std::string> Name;
    std::optional<core::VersionNumber> Version;

    // The running executable's name (without extension) and the version stamped at build time.
    static VornModuleInfo EntryModule();
};

struct VornAppVersionFactory {
    // The version record of the running program: name from the environment (else the module), version
    // from a CI reference name that is a version number (else the module's, else 0.0), user agent
    // "<name>/<version text>", service name without a leading "VornApp.". Raises core::InvalidStateError
    // "Invalid application name <name>" when nothing is left of the service name.
    static core::VornAppVersion CreateVornAppVersion(const apphost::IHostEnvironment& environment,
                                                     std::optional<std::string_view> instance,
                                                     const VornBuildInformation& buildInformation);
    static core::VornAppVersion CreateVornAppVersion(const apphost::IHostEnvironment& environment,
                                                     std::optional<std::string_view> instance,
                                                     const VornBuildInformation& buildInformation,
                                                     const VornModuleInfo& module);
};

}  // namespace kelvane::hosting
