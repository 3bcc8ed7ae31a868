#pragma once

#include "platform/http/HttpHandler.h"
#include "platform/http/TimeProvider.h"
#include "platform/logging/ILogger.h"

#include <memory>
#include <string>
#include <string_view>

namespace kelvane::hosting {

// The request's URI as the logs show it: scheme, host, port and path. User information, the query
// and the fragment are left out, since any of them can carry a credential.
std::string UriForLog(std::string_view uri);

// Outermost in a chain: sees each request once, however often it is retried. Logs
// "Start processing HTTP request {HttpMethod} {Uri}" when it starts and "End processing HTTP request
// after {ElapsedMilliseconds}ms - {StatusCode}" when the response head arrives, or "HTTP request
// failed after {ElapsedMilliseconds}ms" with the error; every entry of the chain below it that is
// written while the request is driven is inside the scope "HTTP {HttpMethod} {Uri}".
class RequestLoggingScopeHandler final : public http::DelegatingHandler {
  public:
    RequestLoggingScopeHandler(std::shared_ptr<http::HttpMessageHandler> inner,
                               std::shared_ptr<logging::ILogger> logger,
                               http::TimeProvider& time = http::TimeProvider::System());
    std::unique_ptr<http::HttpExchange> Start(http::HttpRequest request,
                                              std::stop_token cancel = {}) override;

  private:
    std::shared_ptr<logging::ILogger> logger_;
    http::TimeProvider& time_;
};

// Just above the socket handler: sees every attempt. Logs "Sending HTTP request {HttpMethod} {Uri}"
// and "Received HTTP response headers after {ElapsedMilliseconds}ms - {StatusCode}", or
// "HTTP request failed after {ElapsedMilliseconds}ms" with the error. Never a header value.
class AttemptLoggingHandler final : public http::DelegatingHandler {
  public:
    AttemptLoggingHandler(std::shared_ptr<http::HttpMessageHandler> inner,
                          std::shared_ptr<logging::ILogger> logger,
                          http::TimeProvider& time = http::TimeProvider::System());
    std::unique_ptr<http::HttpExchange> Start(http::HttpRequest request,
                                              std::stop_token cancel = {}) override;

  private:
    std::shared_ptr<logging::ILogger> logger_;
    http::TimeProvider& time_;
};

}  // namespace kelvane::hosting
