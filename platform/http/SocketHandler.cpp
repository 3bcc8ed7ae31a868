#include "platform/http/SocketHandler.h"

#include "platform/http/CurlExchange.h"
#include "platform/http/SocketConnectionPool.h"

namespace kelvane::http {

SocketHandler::SocketHandler(SocketHandlerSettings settings)
    : settings_(std::move(settings)), pool_(std::make_shared<SocketConnectionPool>()) {}

SocketHandler::~SocketHandler() = default;

// The settings are read during this call only, and the exchange shares the pool, so it may outlive
// the handler.
std::unique_ptr<HttpExchange> SocketHandler::Start(HttpRequest request, std::stop_token cancel) {
    return std::make_unique<CurlExchange>(pool_, settings_, std::move(request), std::move(cancel));
}

}  // namespace kelvane::http
