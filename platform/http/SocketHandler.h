#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/http/HttpHandler.h"
#include "platform/http/TimeProvider.h"

namespace kelvane::http {

struct SocketHandlerSettings {
    // TCP keep-alive probes stand in for HTTP/2 PINGs, which libcurl sends only on connections of
    // its easy interface and never watches for an answer: the first after this much idle time,
    // then one per interval until the peer answers or the system gives up. A live exchange is
    // watched by StallTimeout instead.
    std::chrono::seconds KeepAliveIdle{60};
    std::chrono::seconds KeepAliveInterval{30};
    // An exchange on which nothing moves this long while the caller waits on it ends as
    // ConnectionLost: until the request is out, no request byte left (connect, TLS handshake, an
    // upload the server does not take, whatever it sends meanwhile); after, no byte came (head,
    // body, trailers; an interim answer is no movement).
    std::chrono::milliseconds StallTimeout{std::chrono::seconds(90)};
    // Once the whole request is out, the answer must be complete within this; else ConnectionLost.
    std::chrono::milliseconds AnswerTimeout{std::chrono::minutes(5)};
    // A request whose body is held in memory (a unary call) ends within this of its start, connect
    // included, whatever the server does (ConnectionLost): with the channel's five attempts a call
    // ends within ten minutes.
    std::chrono::milliseconds WholeExchangeTimeout{std::chrono::seconds(110)};
    // A pooled connection older than this is not used for a new request.
    std::chrono::seconds PooledConnectionLifetime{300};
    // The proxy for a URI: a proxy URL, "" for a direct connection. Unset: SystemProxyFor. libcurl
    // takes the answer as it is, and reads no proxy variable of its own.
    std::function<std::string(std::string_view uri)> ProxyFor;
    // The clock of the time bounds; null: the system's. Must outlive the handler.
    TimeProvider* Time = nullptr;
};

struct SocketConnectionPool;

// The handler at the bottom of every chain: requests over libcurl with a connection pool of its
// own, shared by its requests and by nobody else.
//
// TLS 1.2 or later, the server certificate checked against the system trust store or, when set, the
// files that SSL_CERT_FILE and SSL_CERT_DIR name; HTTP/2 over TLS with HTTP/1.1 as fallback (HTTP/3
// first where the linked libcurl has it); no redirect followed; the proxy ProxyFor decides.
//
// A streamed body goes out chunked on HTTP/1.1 and as DATA frames on HTTP/2, at once, without
// waiting for a 100 Continue; Content-Length, Transfer-Encoding and Expect are the transport's to
// write, so the handler drops the caller's.
// What the exchange holds of a response is bounded: past a few MiB received while the caller still
// writes the body the exchange fails (Protocol) and the request is aborted; while the caller reads,
// receiving pauses.
// Write and Complete raise when the request never reached the server (name, connect, TLS), on a
// time-out and on a cancel; when the server ended the exchange (answered early, reset the stream,
// closed the connection) they return false, and ReadHead gives the answer or the transport error.
// Each exchange drives its transfer on the calling thread. Logs nothing: errors name the request
// by method and URI (without user information).
class SocketHandler final : public HttpMessageHandler {
  public:
    explicit SocketHandler(SocketHandlerSettings settings = {});
    ~SocketHandler() override;

    // Raises std::invalid_argument for a method or a header that cannot be written on the wire.
    std::unique_ptr<HttpExchange> Start(HttpRequest request, std::stop_token cancel = {}) override;

  private:
    SocketHandlerSettings settings_;
    std::shared_ptr<SocketConnectionPool> pool_;
};

}  // namespace kelvane::http
