#pragma once

#include "platform/apphost/ServiceCollection.h"

namespace kelvane::hosting {

struct VornHttpClientFactoryExtensions {
    // Registers VornClientFactory (only if it has no registration yet) and, as a plain addition, the
    // container's default HTTP client (http::HttpClient): a client of the factory over the default
    // chain, with no base address. Resolving either builds the handler set, so IVornHttpHandlers must
    // be registered by then.
    static apphost::ServiceCollection& AddDefaultHttpClient(apphost::ServiceCollection& services);
};

}  // namespace kelvane::hosting
