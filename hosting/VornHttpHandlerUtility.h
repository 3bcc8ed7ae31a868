#pragma once

#include <memory>

#include "platform/http/SocketHandler.h"

namespace kelvane::hosting {

class VornHttpHandlerUtility {
  public:
    // A new socket handler with a connection pool of its own: TLS 1.2 or 1.3, the system's
    // certificate checks, pooled connections retired after 5 minutes, TCP keep-alive after 60 s idle
    // every 30 s, proxies from the environment or the user's system settings.
    static std::shared_ptr<http::SocketHandler> Create();
};

}  // namespace kelvane::hosting
