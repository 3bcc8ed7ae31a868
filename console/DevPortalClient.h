#pragma once

#include <memory>
#include <optional>
#include <stop_token>

#include "appservices/AppGrpcService.h"
#include "appservices/AppVersionGrpcService.h"
#include "console/ClientToken.h"
#include "platform/grpcweb/GrpcChannel.h"

namespace kelvane::console {

// One connection to the developer portal: its channel and the clients of the two services, owned
// by one push run.
class DevPortalClient {
  public:
    // The cancellation source is linked to `cancel` and triggered when the connection is disposed.
    DevPortalClient(ClientToken token, std::shared_ptr<grpcweb::GrpcChannel> channel, std::stop_token cancel);
    ~DevPortalClient();
    DevPortalClient(const DevPortalClient&) = delete;
    DevPortalClient& operator=(const DevPortalClient&) = delete;

    const ClientToken& Token() const { return token_; }
    const std::shared_ptr<grpcweb::GrpcChannel>& Channel() const { return channel_; }
    appservices::AppGrpcServiceClient& AppClient() { return appClient_; }
    appservices::AppVersionGrpcServiceClient& AppVersionClient() { return appVersionClient_; }
    std::stop_token Cancellation() const { return cancellation_.get_token(); }

    // Cancels the connection's token, shuts the channel down (new calls are refused) and unlinks
    // the token. Only the first call acts.
    void DisposeAsync();

  private:
    struct Forward {
        std::stop_source target;
        void operator()() noexcept { target.request_stop(); }
    };

    ClientToken token_;
    std::shared_ptr<grpcweb::GrpcChannel> channel_;
    appservices::AppGrpcServiceClient appClient_;
    appservices::AppVersionGrpcServiceClient appVersionClient_;
    std::stop_source cancellation_;
    std::optional<std::stop_callback<Forward>> link_;
    bool disposed_ = false;
};

}  // namespace kelvane::console
