#pragma once

#include <memory>

#include "platform/http/SocketHandler.h"

namespace kelvane::hosting {

class VornHttpHandlerUtility {
  public:
    // A new socket handler with a connection pool of its own: TLS 1.2 or 1.3, the system's
    // certificate checks, pooled connections retired after 5 minutes, TCP keep-alive after 60 s idle
    // every 30 s, proxies from the environment or the user's system settings. An exchange on which
    // nothing moves for 90 s, or whose answer takes more than 5 minutes once the request is out,
    // ends as a lost connection; KELVANE_HTTP_STALL_SECONDS and KELVANE_HTTP_ANSWER_SECONDS (whole
    // seconds, 1 to 86400) change the two figures. Raises std::invalid_argument, naming the variable,
    // for any other value of them.
    static std::shared_ptr<http::SocketHandler> Create();
};

}  // namespace kelvane::hosting
