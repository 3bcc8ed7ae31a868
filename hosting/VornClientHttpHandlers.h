#pragma once

#include "core/VornAppVersion.h"
#include "hosting/IVornHttpHandlers.h"
#include "hosting/VornHttpHandlersOptions.h"
#include "platform/apphost/Host.h"
#include "platform/apphost/ServiceProvider.h"
#include "platform/http/ResiliencePipeline.h"
#include "platform/http/TimeProvider.h"
#include "platform/logging/ILogger.h"

#include <functional>
#include <memory>
#include <string_view>

namespace kelvane::hosting {

inline constexpr std::string_view kVornClientHttpHandlersCategory =
    "VornApp.Utility.HttpClientPolicy.VornClientHttpHandlers";

// The program's three HTTP handler chains, each over a socket handler of its own (no two share a
// connection or a pool), built once when the set is made:
//   default: resilience from the "Default" settings (limiter, total time-out, retry, attempt time-out);
//   gRPC: the bare socket handler;
//   Http: resilience from the "VornHttp" settings, with a circuit breaker before the attempt time-out.
// With the logger enabled for Information the two resilient chains are
// scope logging -> resilience -> attempt logging -> socket; otherwise resilience -> socket.
class VornClientHttpHandlers final : public IVornHttpHandlers {
  public:
    using SocketHandlerFactory = std::function<std::shared_ptr<http::HttpMessageHandler>()>;

    // What the container calls: the logger of this class's category, the version record, the bound
    // options and the host environment, and new socket handlers from VornHttpHandlerUtility.
    explicit VornClientHttpHandlers(apphost::ServiceProvider& services);
    // The version record and the environment are taken and not used. Raises what the pipeline raises
    // for a setting it cannot run with.
    VornClientHttpHandlers(std::shared_ptr<logging::ILogger> logger, const core::VornAppVersion& version,
                           apphost::IOptions<VornHttpHandlersOptions>& options,
                           const apphost::IHostEnvironment& environment);
    // The same with the socket handlers and the clock of the resilience strategies given (tests).
    VornClientHttpHandlers(std::shared_ptr<logging::ILogger> logger, const VornHttpHandlersOptions& options,
                           SocketHandlerFactory createSocketHandler, http::TimeProvider& time);

    // Lets go of the chains: default, then gRPC, then Http.
    void Dispose() override;
    std::shared_ptr<http::HttpMessageHandler> DefaultHandler() const override;
    std::shared_ptr<http::HttpMessageHandler> GrpcHandler() const override;
    // The Http chain, which the interface does not offer.
    std::shared_ptr<http::HttpMessageHandler> HttpHandler() const;

    std::shared_ptr<http::HttpMessageHandler> CreateDefaultHandler() const;
    // From the "Default" set, or a set of defaults when it is absent; its circuit breaker is not used.
    std::shared_ptr<http::ResiliencePipeline> CreateDefaultResiliencePipeline() const;
    // From the "VornHttp" set, or a set of defaults when it is absent.
    std::shared_ptr<http::ResiliencePipeline> CreateVornHttpResiliencePipeline() const;
    // The top of a chain over the socket handler; the logger is asked once, here, whether it logs
    // Information. Raises ArgumentMissingError ("logger") without a logger.
    std::shared_ptr<http::HttpMessageHandler> CreateHandler(
        std::shared_ptr<http::HttpMessageHandler> socketHandler,
        std::shared_ptr<const http::ResiliencePipeline> pipeline) const;

  private:
    std::shared_ptr<http::ResiliencePipeline> BuildPipeline(const std::optional<ResilienceOptionSet>& set,
                                                            bool withCircuitBreaker) const;
    std::shared_ptr<http::HttpMessageHandler> Chain(
        const std::shared_ptr<http::HttpMessageHandler>& chain) const;

    std::shared_ptr<logging::ILogger> logger_;
    VornHttpHandlersOptions options_;
    SocketHandlerFactory createSocketHandler_;
    http::TimeProvider& time_;
    std::shared_ptr<http::HttpMessageHandler> default_;
    std::shared_ptr<http::HttpMessageHandler> grpc_;
    std::shared_ptr<http::HttpMessageHandler> http_;
    bool disposed_ = false;
};

}  // namespace kelvane::hosting
