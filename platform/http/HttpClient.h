#pragma once

#include "platform/http/HttpHandler.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kelvane::http {

// Which HTTP version a request may end up with.
enum class HttpVersionPolicy {
    RequestVersionOrLower,  // the requested version, or a lower one the server or platform offers
    RequestVersionOrHigher,
    RequestVersionExact,
};

// A client over a handler chain: default request headers and an optional base address for relative
// request URIs. It shares the chain and never ends it: the chain lives as long as its owner keeps it.
class HttpClient {
  public:
    explicit HttpClient(std::shared_ptr<HttpMessageHandler> handler);

    // Added to every request that has no field of the same name.
    HttpHeaders& DefaultRequestHeaders() { return defaultHeaders_; }
    const HttpHeaders& DefaultRequestHeaders() const { return defaultHeaders_; }

    const std::optional<std::string>& BaseAddress() const { return baseAddress_; }
    // Raises std::invalid_argument for a text that is no absolute http or https URI.
    void SetBaseAddress(std::string absoluteUri);

    // The version a request asks for. The socket handler offers the highest it can (3 where the
    // linked library has it, else 2, then 1.1), which is what "3.0 or lower" asks for.
    std::string DefaultRequestVersion = "1.1";
    HttpVersionPolicy DefaultVersionPolicy = HttpVersionPolicy::RequestVersionOrLower;

    // The request with its URI resolved against the base address and the default headers added, then
    // started on the chain. A relative URI without a base address raises std::invalid_argument.
    std::unique_ptr<HttpExchange> Start(HttpRequest request, std::stop_token cancel = {});
    HttpResponse Send(HttpRequest request, std::stop_token cancel = {});

    const std::shared_ptr<HttpMessageHandler>& Handler() const { return handler_; }

  private:
    HttpRequest Prepare(HttpRequest request) const;

    std::shared_ptr<HttpMessageHandler> handler_;
    HttpHeaders defaultHeaders_;
    std::optional<std::string> baseAddress_;
};

// Whether text is a well-formed absolute http or https URI with a host.
bool IsAbsoluteHttpUri(std::string_view text);

}  // namespace kelvane::http
