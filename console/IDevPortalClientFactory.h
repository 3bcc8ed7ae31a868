#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "console/ClientToken.h"
#include "console/DevPortalClient.h"

namespace kelvane::console {

// Makes connections to the developer portal; the push workflow takes one per run.
class IDevPortalClientFactory {
  public:
    virtual ~IDevPortalClientFactory() = default;

    // A new connection to the portal at host (none: the built-in address) with the token as its
    // bearer credential. Raises std::invalid_argument, before any request, for an address that
    // cannot be used; nothing is cached between connections.
    virtual std::shared_ptr<DevPortalClient> GetConnectionForToken(const std::optional<std::string>& host,
                                                                   const ClientToken& token,
                                                                   std::stop_token cancel) = 0;
};

}  // namespace kelvane::console
