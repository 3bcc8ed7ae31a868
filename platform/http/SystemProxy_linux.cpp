#include "platform/http/SystemProxy.h"

namespace kelvane::http {

// Linux keeps proxy settings in the environment alone.
std::optional<std::string> SystemProxyFor(std::string_view) {
    return std::nullopt;
}

}  // namespace kelvane::http
