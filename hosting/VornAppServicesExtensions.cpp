#include "hosting/VornAppServicesExtensions.h"

#include "hosting/FireAndForgetHost.h"
#include "hosting/PooledMemoryStreamManager.h"
#include "hosting/VornAppService.h"
#include "hosting/VornHttpClientFactoryExtensions.h"
#include "platform/apphost/ObjectPool.h"
#include "platform/apphost/ServiceProvider.h"
#include "platform/logging/ILogger.h"

namespace kelvane::hosting {

apphost::ServiceCollection& VornAppServicesExtensions::AddVornAppService(
    apphost::ServiceCollection& services) {
    // 1. Errors that escape go to standard error until the diagnostics service routes them to its log.
    VornAppService::SetDefaults();

    // 2. The diagnostics service as a hosted service, unless that implementation is registered already.
    //    The host makes it when it starts, so its start-up diagnostics are among the first lines.
    services.TryAddEnumerable<apphost::IHostedService, VornAppService>([](apphost::ServiceProvider& sp) {
        return std::make_shared<VornAppService>(
            *sp.GetRequiredService<apphost::IHostEnvironment>(), *sp.GetRequiredService<core::VornAppVersion>(),
            sp.GetRequiredService<apphost::IConfiguration>(), sp.GetService<logging::ILoggerFactory>(),
            sp.GetRequiredService<IFireAndForgetHost>(), sp.GetService<const VornBuildInformationCollection>());
    });

    // 3. The fire-and-forget registry; a plain addition.
    services.AddSingleton<IFireAndForgetHost, FireAndForgetHost>([](apphost::ServiceProvider& sp) {
        auto factory = sp.GetRequiredService<logging::ILoggerFactory>();
        return std::make_shared<FireAndForgetHost>(factory->CreateLogger(kFireAndForgetHostCategory));
    });

    // 4. to 6. Pools, each only if none is registered; nothing in the program requests them yet.
    services.TryAddSingleton<PooledMemoryStreamManager>();
    services.TryAddSingleton<apphost::ObjectPoolProvider>();
    services.TryAddSingleton<apphost::ObjectPool<std::string>>([](apphost::ServiceProvider& sp) {
        auto provider = sp.GetRequiredService<apphost::ObjectPoolProvider>();
        return provider->Create<std::string>(std::make_shared<apphost::StringBuilderPooledObjectPolicy>());
    });

    // 7. The HTTP client factory and the default HTTP client; resolving either builds the handler set.
    VornHttpClientFactoryExtensions::AddDefaultHttpClient(services);
    return services;
}

}  // namespace kelvane::hosting
