#include "hosting/VornHttpHandlerUtility.h"

#include "platform/http/SystemProxy.h"

namespace kelvane::hosting {

std::shared_ptr<http::SocketHandler> VornHttpHandlerUtility::Create() {
    using namespace std::chrono_literals;
    http::SocketHandlerSettings settings;
    settings.KeepAliveIdle = 60s;
    settings.KeepAliveInterval = 30s;
    settings.PooledConnectionLifetime = 5min;
    settings.ProxyFor = http::SystemProxyFor;
    return std::make_shared<http::SocketHandler>(std::move(settings));
}

}  // namespace kelvane::hosting
