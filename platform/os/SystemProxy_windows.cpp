#include "platform/os/EnvironmentVariables.h"
#include "platform/os/HttpProxy.h"
#include "platform/os/SystemProxy.h"

namespace kelvane::os {

// The whole choice is made here, the environment included: a proxy named only in the internet
// settings is used, and a host they bypass goes direct.
std::optional<std::string> SystemProxyFor(std::string_view uri) {
    static const std::optional<InternetProxySettings> internet = ReadInternetProxySettings();
    return ChooseProxy(
        uri, [](std::string_view name) { return EnvironmentVariable(name); }, internet);
}

}  // namespace kelvane::os
