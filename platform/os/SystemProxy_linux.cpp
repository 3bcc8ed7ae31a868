#include "platform/os/SystemProxy.h"

namespace kelvane::os {

// Linux keeps proxy settings in the environment alone.
std::optional<std::string> SystemProxyFor(std::string_view) { return std::nullopt; }

}  // namespace kelvane::os
