#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/grpcweb/Metadata.h"

namespace kelvane::grpcweb {

// What a credentials interceptor learns of the call it adds metadata to.
struct AuthInterceptorContext {
    std::string ServiceUrl;  // origin and "/" + service
    std::string MethodName;
};

// Adds metadata to every call, such as an authorization header. The values it adds are secrets:
// the channel keeps them out of every status detail and error text.
class CallCredentials {
  public:
    using Interceptor = std::function<void(const AuthInterceptorContext&, Metadata&)>;

    static std::shared_ptr<CallCredentials> FromInterceptor(Interceptor interceptor);
    void Apply(const AuthInterceptorContext& context, Metadata& metadata) const {
        interceptor_(context, metadata);
    }

  private:
    explicit CallCredentials(Interceptor interceptor) : interceptor_(std::move(interceptor)) {}
    Interceptor interceptor_;
};

// Transport security of a channel, with the call credentials that ride on it. TLS itself is done by
// the channel's HTTP handler; secure credentials make the channel refuse a plain-http address, and
// call credentials are accepted only with them.
class ChannelCredentials {
  public:
    static std::shared_ptr<ChannelCredentials> Insecure();
    static std::shared_ptr<ChannelCredentials> SecureSsl();
    // Raises std::invalid_argument when the channel credentials are insecure.
    static std::shared_ptr<ChannelCredentials> Create(const std::shared_ptr<ChannelCredentials>& channel,
                                                      std::shared_ptr<CallCredentials> call);

    bool IsSecure() const { return secure_; }
    const std::vector<std::shared_ptr<CallCredentials>>& CallCredentialsList() const { return call_; }

  private:
    ChannelCredentials(bool secure, std::vector<std::shared_ptr<CallCredentials>> call)
        : secure_(secure), call_(std::move(call)) {}
    bool secure_;
    std::vector<std::shared_ptr<CallCredentials>> call_;
};

}  // namespace kelvane::grpcweb
