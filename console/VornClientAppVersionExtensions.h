#pragma once

#include "hosting/VornBuildInformation.h"
#include "platform/apphost/Host.h"

namespace kelvane::console {

struct VornClientAppVersionExtensions {
    // Registers the program's version record, `core::VornAppVersion`, made on first
    // resolution from the builder's environment, the instance "Publish.Console" and the record.
    static apphost::HostApplicationBuilder& UseClientVornAppVersion(
        apphost::HostApplicationBuilder& builder,
        std::shared_ptr<const hosting::VornBuildInformation> buildInformation);
};

}  // namespace kelvane::console
