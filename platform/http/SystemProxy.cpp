#include "platform/http/SystemProxy.h"

#include "platform/http/HttpProxy.h"
#include "platform/os/EnvironmentVariables.h"

namespace kelvane::http {

std::string SystemProxyFor(std::string_view uri) {
    static const std::optional<os::InternetProxySettings> internet = os::ReadInternetProxySettings();
    return ChooseProxy(
        uri, [](std::string_view name) { return os::EnvironmentVariable(name); }, internet);
}

}  // namespace kelvane::http
