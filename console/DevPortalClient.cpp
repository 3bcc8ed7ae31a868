/*
 * Ties a channel, its two service clients and a linked cancellation source into one lifetime,
 * ended by DisposeAsync or the destructor.
 */
#include "console/DevPortalClient.h"

namespace kelvane::console {

DevPortalClient::DevPortalClient(ClientToken token, std::shared_ptr<grpcweb::GrpcChannel> channel,
                                 std::stop_token cancel)
    : token_(std::move(token)),
      channel_(std::move(channel)),
      appClient_(*channel_),
      appVersionClient_(*channel_) {
    // If cancel has already fired, the callback runs right here and the connection starts out
    // cancelled.
    link_.emplace(std::move(cancel), Forward{cancellation_});
}

DevPortalClient::~DevPortalClient() {
    DisposeAsync();
}

void DevPortalClient::DisposeAsync() {
    if (disposed_) return;
    disposed_ = true;
    cancellation_.request_stop();
    channel_->ShutdownAsync();
    channel_->Dispose();
    link_.reset();
}

}  // namespace kelvane::console
