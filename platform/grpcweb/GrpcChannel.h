#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/grpcweb/CallInvoker.h"
#include "platform/grpcweb/ChannelAddress.h"
#include "platform/grpcweb/Credentials.h"
#include "platform/grpcweb/ServiceConfig.h"
#include "platform/http/Backoff.h"
#include "platform/http/HttpHandler.h"
#include "platform/http/TimeProvider.h"

namespace kelvane::grpcweb {

struct GrpcChannelOptions {
    // Carries every request; TLS and the HTTP version are its own. Required.
    std::shared_ptr<http::HttpMessageHandler> HttpHandler;
    // None: the address's scheme decides, and no call credentials are added.
    std::shared_ptr<ChannelCredentials> Credentials;
    std::optional<ServiceConfig> Config;
    std::size_t MaxReceiveMessageSize = 4 * 1024 * 1024;
    // What a call keeps of its sent messages to replay on a retry; past it the call is committed.
    std::size_t MaxRetryBufferPerCallSize = 1024 * 1024;
    // The jitter of the waits between attempts, and the clock that waits; tests give their own so
    // that nothing sleeps. Null or empty: the shared random source and the system clock. The
    // clock must outlive the channel.
    http::RandomSource Random;
    http::TimeProvider* Time = nullptr;
};

// A channel that speaks gRPC-Web in its binary mode ("application/grpc-web") over an HTTP handler.
// Shared by threads; each call belongs to the thread that made it.
class GrpcChannel {
  public:
    // Raises std::invalid_argument when the address is not an absolute http or https URI, when
    // secure credentials meet a plain-http address, when insecure ones meet https, or when no HTTP
    // handler is given. The message never holds a credential.
    static std::shared_ptr<GrpcChannel> ForAddress(std::string_view address, GrpcChannelOptions options);

    ~GrpcChannel();
    GrpcChannel(const GrpcChannel&) = delete;
    GrpcChannel& operator=(const GrpcChannel&) = delete;

    const ChannelAddress& Address() const;
    std::shared_ptr<CallInvoker> CreateCallInvoker();

    // Refuses new calls from now on (they raise apphost::ObjectDisposedError); calls already made
    // run to their end.
    void ShutdownAsync();
    void Dispose() { ShutdownAsync(); }

    struct State;

  private:
    explicit GrpcChannel(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace kelvane::grpcweb
