#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/IDevPortalClientFactory.h"
#include "hosting/IVornHttpHandlers.h"
#include "platform/apphost/ServiceProvider.h"
#include "platform/grpcweb/GrpcChannel.h"
#include "platform/logging/ILogger.h"

namespace kelvane::console {

// Opens connections to the developer portal: a gRPC-Web channel over the shared gRPC handler chain,
// with the developer token as bearer credentials and retries of UNAVAILABLE.
class DevPortalClientFactory final : public IDevPortalClientFactory {
  public:
    // The portal used when no host is given.
    static constexpr std::string_view DefaultPortalAddress = "https://devportal.vorn.example";

    // Takes the logging factory and the handler chains from the container. Without the chains,
    // opening a channel raises apphost::InvalidOperationError.
    explicit DevPortalClientFactory(apphost::ServiceProvider& services);
    DevPortalClientFactory(std::shared_ptr<logging::ILoggerFactory> loggerFactory,
                           std::shared_ptr<hosting::IVornHttpHandlers> handlers);

    // The host text (an empty one included), else the default; "https://" put in front unless it
    // already starts with a scheme and "://".
    static std::string PortalAddress(const std::optional<std::string>& host);

    // Raises std::invalid_argument, before any request, for an address that is not an absolute
    // URI or that uses plain http while a token is given. The message never holds the token.
    std::shared_ptr<grpcweb::GrpcChannel> CreateGrpcClient(const std::string& token,
                                                           const std::optional<std::string>& host) const;
    // The retry configuration and the gRPC chain; with a token, TLS credentials and an
    // "authorization: Bearer <token>" entry on every call.
    grpcweb::GrpcChannelOptions CreateGrpcOptions(const std::optional<std::string>& token) const;

    std::shared_ptr<DevPortalClient> GetConnectionForToken(const std::optional<std::string>& host,
                                                           const ClientToken& token,
                                                           std::stop_token cancel) override;

    // Every method of every service: up to 5 attempts in all (10 asked), 0.1 s growing by 1.5 up to
    // 5 s, UNAVAILABLE only.
    static const grpcweb::ServiceConfig& RetryConfiguration();

  private:
    std::shared_ptr<hosting::IVornHttpHandlers> handlers_;
};

}  // namespace kelvane::console
