#include "console/DevPortalClientFactory.h"

#include <stdexcept>

#include "console/ArgumentEcho.h"
#include "core/Errors.h"
#include "platform/http/Uri.h"

namespace kelvane::console {

using namespace std::chrono_literals;

DevPortalClientFactory::DevPortalClientFactory(apphost::ServiceProvider& services)
    : DevPortalClientFactory(services.GetRequiredService<logging::ILoggerFactory>(),
                             services.GetRequiredService<hosting::IVornHttpHandlers>()) {}

DevPortalClientFactory::DevPortalClientFactory(std::shared_ptr<logging::ILoggerFactory>,
                                               std::shared_ptr<hosting::IVornHttpHandlers> handlers)
    : handlers_(std::move(handlers)) {}

std::string DevPortalClientFactory::PortalAddress(const std::optional<std::string>& host) {
    std::string address = host ? *host : std::string(DefaultPortalAddress);
    // Only an explicit scheme counts: a host name may itself begin with "http", and "host:port"
    // reads as a scheme and a path.
    if (!http::HasSchemeAndAuthority(address)) address.insert(0, "https://");
    return address;
}

const grpcweb::ServiceConfig& DevPortalClientFactory::RetryConfiguration() {
    static const grpcweb::ServiceConfig config = [] {
        grpcweb::RetryPolicy retry;
        // Ten attempts would have nine waits between them, the last growing to 100 ms times 1.5 to
        // the eighth power, about 2.6 s, so the 5 s cap is not reached with these values.
        retry.MaxAttempts = 10;
        retry.InitialBackoff = 100ms;
        retry.MaxBackoff = 5s;
        retry.BackoffMultiplier = 1.5;
        retry.RetryableStatusCodes = {grpcweb::StatusCode::Unavailable};
        return grpcweb::ServiceConfig{{grpcweb::MethodConfig{{grpcweb::MethodName{}}, retry}}};
    }();
    return config;
}

grpcweb::GrpcChannelOptions DevPortalClientFactory::CreateGrpcOptions(
    const std::optional<std::string>& token) const {
    grpcweb::GrpcChannelOptions options;
    options.Config = RetryConfiguration();
    // Checked here and not in the constructor, so a factory given null handlers fails only when
    // options are built.
    if (!handlers_) throw core::ArgumentMissingError("handlers");
    options.HttpHandler = handlers_->GrpcHandler();
    if (token) {
        // The header text is built once and captured by value, so the interceptor does not depend
        // on the caller's token string staying alive.
        options.Credentials = grpcweb::ChannelCredentials::Create(
            grpcweb::ChannelCredentials::SecureSsl(),
            grpcweb::CallCredentials::FromInterceptor(
                [header = "Bearer " + *token](const grpcweb::AuthInterceptorContext&,
                                              grpcweb::Metadata& metadata) {
                    metadata.Add("Authorization", header);
                }));
    }
    return options;
}

std::shared_ptr<grpcweb::GrpcChannel> DevPortalClientFactory::CreateGrpcClient(
    const std::string& token, const std::optional<std::string>& host) const {
    const auto address = PortalAddress(host);
    http::UriError error{};
    const auto parsed = grpcweb::ChannelAddress::Parse(address, &error);
    if (!parsed)
        throw std::invalid_argument("The portal address '" + ShownArgument(address) + "' is not a valid absolute URI (" +
                                    std::string(http::Describe(error)) + ").");
    if (parsed->Scheme == "http")
        throw std::invalid_argument("The portal address '" + ShownArgument(address) +
                                    "' uses plain http, which cannot carry the developer token: use https.");
    return grpcweb::GrpcChannel::ForAddress(address, CreateGrpcOptions(token));
}

std::shared_ptr<DevPortalClient> DevPortalClientFactory::GetConnectionForToken(
    const std::optional<std::string>& host, const ClientToken& token, std::stop_token cancel) {
    auto channel = CreateGrpcClient(token.Raw(), host);
    try {
        return std::make_shared<DevPortalClient>(token, channel, std::move(cancel));
    } catch (...) {
        // If the constructor throws, the DevPortalClient destructor does not run, so the channel
        // has to be disposed here.
        channel->Dispose();
        throw;
    }
}

}  // namespace kelvane::console
