#include <winsock2.h>

#include <windows.h>

#include <winhttp.h>

#include "platform/os/InternetProxySettings.h"
#include "platform/os/WideText.h"

namespace kelvane::os {

std::optional<InternetProxySettings> ReadInternetProxySettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    InternetProxySettings settings;
    if (config.lpszProxy != nullptr) settings.Proxy = Utf8FromWide(config.lpszProxy);
    if (config.lpszProxyBypass != nullptr) settings.ProxyBypass = Utf8FromWide(config.lpszProxyBypass);
    for (LPWSTR text : {config.lpszProxy, config.lpszProxyBypass, config.lpszAutoConfigUrl})
        if (text != nullptr) GlobalFree(text);
    if (settings.Proxy.empty()) return std::nullopt;
    return settings;
}

}  // namespace kelvane::os
