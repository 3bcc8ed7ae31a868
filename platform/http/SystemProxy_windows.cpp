#include "platform/http/HttpProxy.h"
#include "platform/http/SystemProxy.h"
#include "platform/os/EnvironmentVariables.h"

namespace kelvane::http {

// The whole choice is made here, the environment included: a proxy named only in the internet
// settings is used, and a host they bypass goes direct.
std::optional<std::string> SystemProxyFor(std::string_view uri) {
    static const std::optional<os::InternetProxySettings> internet = os::ReadInternetProxySettings();
    return ChooseProxy(
        uri, [](std::string_view name) { return os::EnvironmentVariable(name); }, internet);
}

}  // namespace kelvane::http
