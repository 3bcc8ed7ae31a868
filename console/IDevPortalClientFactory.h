#pragma once

namespace kelvane::console {

// Makes connections to the developer portal; the push workflow takes one per run.
class IDevPortalClientFactory {
  public:
    virtual ~IDevPortalClientFactory() = default;
};

// Stands in until the portal connection exists: makes no connections.
class DevPortalClientFactory final : public IDevPortalClientFactory {};

}  // namespace kelvane::console
