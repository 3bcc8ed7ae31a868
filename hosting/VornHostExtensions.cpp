/*
 * Builds up the given host builder in place and returns the same reference, so calls can be
 * chained. Both overloads run the same steps: the settings sources are set up from the folders,
 * then the shared services are registered, then the host options are fixed.
 */
#include "hosting/VornHostExtensions.h"

#include "hosting/VornAppServicesExtensions.h"
#include "platform/apphost/Options.h"

namespace kelvane::hosting {

// Only picks the folders of the current environment; all the work is in the overload below.
apphost::HostApplicationBuilder& VornHostExtensions::AddVornApp(apphost::HostApplicationBuilder& builder) {
    return AddVornApp(builder, VornAppSettingsFolders::Current());
}

apphost::HostApplicationBuilder& VornHostExtensions::AddVornApp(apphost::HostApplicationBuilder& builder,
                                                                const VornAppSettingsFolders& folders) {
    VornConfigurationExtensions::UseVornAppConfiguration(builder.Configuration(), builder.Environment(),
                                                         folders);
    VornAppServicesExtensions::AddVornAppService(builder.Services());
    // Registered after the host's reading of its own settings, so these values win over them.
    apphost::Configure<apphost::HostOptions>(
        builder.Services(), std::function<void(apphost::HostOptions&)>([](apphost::HostOptions& o) {
            o.ServicesStartConcurrently = true;
            o.ServicesStopConcurrently = true;
            o.StartupTimeout = kVornStartupTimeout;
        }));
    return builder;
}

}  // namespace kelvane::hosting
