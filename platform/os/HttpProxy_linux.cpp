/*
 * Always yields nothing, so proxies here come from environment variables alone.
 */
#include "platform/os/HttpProxy.h"

namespace kelvane::os {

std::optional<InternetProxySettings> ReadInternetProxySettings() {
    return std::nullopt;
}

}  // namespace kelvane::os
