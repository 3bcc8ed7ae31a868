#pragma once

#include "platform/apphost/ServiceCollection.h"
#include "platform/http/HttpHandler.h"

#include <memory>

namespace kelvane::hosting {

// The program's shared HTTP handler chains, owned by the container (a singleton, disposed with it).
//
// The chains are shared: each call returns a share of the same chain, which callers use from any
// thread. Dispose lets go of the set's shares in order (default, gRPC, then any other chain the
// implementation holds); a chain, with every handler inside it, is destroyed when its last holder lets
// go, so a connection that still holds one keeps working instead of dangling. After Dispose both
// getters raise ObjectDisposedError.
class IVornHttpHandlers : public apphost::IDisposable {
  public:
    void Dispose() override = 0;
    // Socket handler behind the resilience pipeline of the "Default" settings.
    virtual std::shared_ptr<http::HttpMessageHandler> DefaultHandler() const = 0;
    // A bare socket handler: no resilience, no logging (the gRPC channel retries by itself).
    virtual std::shared_ptr<http::HttpMessageHandler> GrpcHandler() const = 0;
};

}  // namespace kelvane::hosting
