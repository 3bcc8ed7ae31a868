#include "platform/os/SystemProxy.h"

namespace kelvane::os {

// The user's internet settings are not read yet: the environment variables apply.
std::optional<std::string> SystemProxyFor(std::string_view) { return std::nullopt; }

}  // namespace kelvane::os
