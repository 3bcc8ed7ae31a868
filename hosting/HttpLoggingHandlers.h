#pragma once

#include "platform/http/HttpHandler.h"
#include "platform/http/TimeProvider.h"
#include "platform/logging/ILogger.h"

#include <memory>
#include <string>
#include <string_view>

namespace kelvane::hosting {

// Where in a chain a logging handler sits.
enum class HttpLoggingPlace {
    // Outermost: sees each request once, however often it is retried. Logs "Start processing HTTP
    // request {HttpMethod} {Uri}" when it starts and "End processing HTTP request after
    // {ElapsedMilliseconds}ms - {StatusCode}" when the response head arrives, or "HTTP request failed
    // after {ElapsedMilliseconds}ms" with the error; every entry of the chain below it that is written
    // while the request is driven is inside the scope "HTTP {HttpMethod} {Uri}".
    RequestScope,
    // Just above the socket handler: sees every attempt. Logs "Sending HTTP request {HttpMethod} {Uri}"
    // and "Received HTTP response headers after {ElapsedMilliseconds}ms - {StatusCode}", or "HTTP
    // request failed after {ElapsedMilliseconds}ms" with the error.
    Attempt,
};

// Logs requests at Information, never a header value; times them on the given clock.
template <HttpLoggingPlace Place>
class HttpLoggingHandler final : public http::DelegatingHandler {
  public:
    HttpLoggingHandler(std::shared_ptr<http::HttpMessageHandler> inner,
                       std::shared_ptr<logging::ILogger> logger,
                       http::TimeProvider& time = http::TimeProvider::System())
        : DelegatingHandler(std::move(inner)), logger_(std::move(logger)), time_(time) {}
    std::unique_ptr<http::HttpExchange> Start(http::HttpRequest request,
                                              std::stop_token cancel = {}) override;

  private:
    std::shared_ptr<logging::ILogger> logger_;
    http::TimeProvider& time_;
};

using RequestLoggingScopeHandler = HttpLoggingHandler<HttpLoggingPlace::RequestScope>;
using AttemptLoggingHandler = HttpLoggingHandler<HttpLoggingPlace::Attempt>;

}  // namespace kelvane::hosting
