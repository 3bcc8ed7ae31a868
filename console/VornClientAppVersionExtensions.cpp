/*
 * Registers a factory for the version record and returns the same builder, so calls can be
 * chained. The environment is read at registration, while the record is built only when the
 * factory runs.
 */
#include "console/VornClientAppVersionExtensions.h"

#include "hosting/VornAppVersionFactory.h"
#include "platform/apphost/ServiceProvider.h"

namespace kelvane::console {

apphost::HostApplicationBuilder& VornClientAppVersionExtensions::UseClientVornAppVersion(
    apphost::HostApplicationBuilder& builder,
    std::shared_ptr<const hosting::VornBuildInformation> buildInformation) {
    const auto& environment = builder.Environment();
    // A copy: the factory runs when the host starts, and needs nothing of the builder then.
    auto own = std::make_shared<apphost::HostEnvironment>(
        environment.ApplicationName(), environment.EnvironmentName(), environment.ContentRootPath());
    // Both pointers are captured as shared owners, and the factory dereferences buildInformation,
    // so it must not be null.
    builder.Services().AddSingleton<core::VornAppVersion>([own, buildInformation](apphost::ServiceProvider&) {
        return std::make_shared<core::VornAppVersion>(
            hosting::VornAppVersionFactory::CreateVornAppVersion(*own, "Publish.Console", *buildInformation));
    });
    return builder;
}

}  // namespace kelvane::console
