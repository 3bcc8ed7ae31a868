#pragma once

#include "platform/apphost/ServiceCollection.h"

namespace kelvane::hosting {

struct VornAppServicesExtensions {
    // Registers, in order: the process defaults of the diagnostics service, the fire-and-forget
    // registry (IFireAndForgetHost), and, each only if none is registered, the pooled memory-stream
    // manager, the object-pool provider and the pool of text builders; then the HTTP client factory and
    // the default HTTP client (AddDefaultHttpClient).
    static apphost::ServiceCollection& AddVornAppService(apphost::ServiceCollection& services);
};

}  // namespace kelvane::hosting
