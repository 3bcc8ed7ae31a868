#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::http {

// Header fields in the order given; names compare ignoring ASCII case.
class HttpHeaders {
  public:
    void Add(std::string name, std::string value);
    // Replaces every field of that name by one.
    void Set(std::string name, std::string value);
    // The first value of the name, if any.
    std::optional<std::string_view> Get(std::string_view name) const;
    bool Contains(std::string_view name) const { return Get(name).has_value(); }
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// What the request body is.
enum class HttpBodyKind {
    None,      // no body
    Buffered,  // Content holds the whole body; the exchange sends it and a retry can send it again
    Streamed,  // the caller writes the body through HttpExchange::Write, then Complete
};

struct HttpRequest {
    std::string Method = "GET";
    std::string Uri;  // absolute: scheme, authority, path and query
    HttpHeaders Headers;
    HttpBodyKind BodyKind = HttpBodyKind::None;
    std::string Content;  // for Buffered
};

// Status line and header fields of a response.
struct HttpResponseHead {
    int StatusCode = 0;
    std::string Version;  // "1.1", "2", "3"
    HttpHeaders Headers;
    // Trailer fields sent after the body (chunked trailers, trailing HEADERS): complete once
    // ReadBody has given 0.
    HttpHeaders Trailers;
};

// A response read whole, for callers that want no streaming.
struct HttpResponse {
    HttpResponseHead Head;
    std::string Content;
};

// Why a request failed below HTTP: the caller tells these apart (a refused connection is not a
// certificate problem, and neither is an answer from the server).
enum class HttpErrorKind {
    NameResolution,    // the host name did not resolve
    ConnectFailed,     // refused, unreachable, or the connect timed out
    SecureConnection,  // TLS handshake failed: protocol version, untrusted or mismatched certificate
    ConnectionLost,    // the connection closed or the stream was reset before the response ended
    Timeout,           // a time limit of the request ran out
    Canceled,          // the caller's stop token, or an abort
    Protocol,          // the peer broke HTTP
    Other,
};

// A transport failure. Its message names the request by method and URI only: never a header value.
class HttpRequestError : public std::runtime_error {
  public:
    HttpRequestError(HttpErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    HttpErrorKind Kind() const { return kind_; }

  private:
    HttpErrorKind kind_;
};

// One request in flight. Used by one thread at a time. Starting one does no I/O by itself; the
// first Write, Complete or ReadHead drives it.
//
// A streamed body: Write each piece (it returns once the transport has taken the piece), then
// Complete. A Buffered or empty body is sent by the exchange itself; Write is then an error.
// Destroying an exchange that is not complete aborts it, so that the server never sees a complete
// body.
class HttpExchange {
  public:
    virtual ~HttpExchange() = default;

    // True once the piece is taken. False when the request ended before the transport took it all
    // (the server answered early, reset the stream or closed the connection): ReadHead then gives
    // the server's answer or raises the transport error. Raises HttpRequestError on a transport
    // failure, and std::logic_error when the body is not streamed.
    virtual bool Write(std::string_view piece) = 0;
    // Ends a streamed body. Same results as Write.
    virtual bool Complete() = 0;
    // Ends the request at once without completing its body; later calls raise HttpRequestError
    // (Canceled). Never raises.
    virtual void Abort() noexcept = 0;

    // Waits for the status line and headers. A streamed body must be complete first, unless a
    // Write or Complete already returned false. Raises HttpRequestError.
    virtual const HttpResponseHead& ReadHead() = 0;
    // Reads the next bytes of the response body into buffer; 0 at its end. Raises HttpRequestError
    // when the body is cut.
    virtual std::size_t ReadBody(char* buffer, std::size_t size) = 0;
    // Like ReadBody, for a caller that has what it needs of the answer and only looks at what may
    // follow (the trailers, stray bytes, the end): waits no longer than about `grace`, and gives
    // nothing when neither bytes nor the end came by then. Destroying the exchange then drops it
    // unfinished. This default waits as ReadBody does.
    virtual std::optional<std::size_t> ReadBodyWithin(char* buffer, std::size_t size, std::chrono::milliseconds grace) {
        (void)grace;
        return ReadBody(buffer, size);
    }
};

// Sends requests. Handlers form chains: each delegating handler passes requests to its inner one.
// A handler is shared by threads; each exchange belongs to the thread that started it.
class HttpMessageHandler {
  public:
    virtual ~HttpMessageHandler() = default;

    // Starts a request. The stop token cancels it wherever it waits.
    virtual std::unique_ptr<HttpExchange> Start(HttpRequest request, std::stop_token cancel = {}) = 0;

    // Sends a request without a streamed body and reads the whole response.
    HttpResponse Send(HttpRequest request, std::stop_token cancel = {});
};

// A handler that wraps an inner one, which it owns together with the rest of the chain.
class DelegatingHandler : public HttpMessageHandler {
  public:
    explicit DelegatingHandler(std::shared_ptr<HttpMessageHandler> inner) : inner_(std::move(inner)) {}
    const std::shared_ptr<HttpMessageHandler>& InnerHandler() const { return inner_; }

  protected:
    HttpMessageHandler& Inner() const { return *inner_; }

  private:
    std::shared_ptr<HttpMessageHandler> inner_;
};

}  // namespace kelvane::http
