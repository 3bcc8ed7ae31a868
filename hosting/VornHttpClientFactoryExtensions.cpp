/*
 * Registers recipes, not objects: resolving the HTTP client resolves the VornClientFactory
 * singleton, which in turn resolves the app version and the handler set, so those two may be
 * registered after this call but before the first resolve.
 */
#include "hosting/VornHttpClientFactoryExtensions.h"

#include "hosting/VornClientFactory.h"
#include "platform/apphost/ServiceProvider.h"

namespace kelvane::hosting {

apphost::ServiceCollection& VornHttpClientFactoryExtensions::AddDefaultHttpClient(
    apphost::ServiceCollection& services) {
    services.TryAddSingleton<VornClientFactory>([](apphost::ServiceProvider& sp) {
        return std::make_shared<VornClientFactory>(sp.GetRequiredService<core::VornAppVersion>(),
                                                   sp.GetRequiredService<IVornHttpHandlers>());
    });
    // A singleton, so everything that resolves http::HttpClient shares one client.
    services.AddSingleton<http::HttpClient>([](apphost::ServiceProvider& sp) {
        auto factory = sp.GetRequiredService<VornClientFactory>();
        return std::shared_ptr<http::HttpClient>(
            factory->CreateHttpClient(factory->Handlers()->DefaultHandler()));
    });
    return services;
}

}  // namespace kelvane::hosting
