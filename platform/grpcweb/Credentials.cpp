/*
 * Builds the credential objects, whose constructors are private, so the checks in these factories
 * hold for every instance. Call credentials can only be joined to secure channel credentials.
 */
#include "platform/grpcweb/Credentials.h"

#include <stdexcept>

namespace kelvane::grpcweb {

std::shared_ptr<CallCredentials> CallCredentials::FromInterceptor(Interceptor interceptor) {
    // An empty std::function would otherwise throw only when a call applies it.
    if (!interceptor) throw std::invalid_argument("A call credentials interceptor is required.");
    return std::shared_ptr<CallCredentials>(new CallCredentials(std::move(interceptor)));
}

std::shared_ptr<ChannelCredentials> ChannelCredentials::Insecure() {
    return std::shared_ptr<ChannelCredentials>(new ChannelCredentials(false, {}));
}

std::shared_ptr<ChannelCredentials> ChannelCredentials::SecureSsl() {
    return std::shared_ptr<ChannelCredentials>(new ChannelCredentials(true, {}));
}

std::shared_ptr<ChannelCredentials> ChannelCredentials::Create(
    const std::shared_ptr<ChannelCredentials>& channel, std::shared_ptr<CallCredentials> call) {
    if (!channel || !call) throw std::invalid_argument("Channel and call credentials are both required.");
    if (!channel->IsSecure())
        throw std::invalid_argument(
            "Call credentials need secure channel credentials: they are never sent in the clear.");
    // Works on a copy, so the given credentials stay as they were and can be shared; nested Create
    // calls keep their order, as in {a, b}.
    auto list = channel->call_;
    list.push_back(std::move(call));
    return std::shared_ptr<ChannelCredentials>(new ChannelCredentials(true, std::move(list)));
}

}  // namespace kelvane::grpcweb
