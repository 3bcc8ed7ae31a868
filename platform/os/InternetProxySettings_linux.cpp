#include "platform/os/InternetProxySettings.h"

namespace kelvane::os {

std::optional<InternetProxySettings> ReadInternetProxySettings() {
    return std::nullopt;
}

}  // namespace kelvane::os
