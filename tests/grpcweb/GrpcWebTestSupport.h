/*
 * Builds the credentials and the retry settings that gRPC-Web client tests share.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/grpcweb/Credentials.h"
#include "support/GrpcWebFrames.h"
#include "platform/grpcweb/ServiceConfig.h"

namespace kelvane::testing {

// Channel credentials that send "authorization: Bearer <token>".
inline std::shared_ptr<grpcweb::ChannelCredentials> Bearer(const std::string& token) {
    // The header value is built once and captured by value, so the interceptor does not depend on
    // the caller's string after this returns.
    return grpcweb::ChannelCredentials::Create(
        grpcweb::ChannelCredentials::SecureSsl(),
        grpcweb::CallCredentials::FromInterceptor(
            [value = "Bearer " + token](const grpcweb::AuthInterceptorContext&, grpcweb::Metadata& metadata) {
                metadata.Add("Authorization", value);
            }));
}

// Retries of UNAVAILABLE for every method: 0.1 s growing by 1.5 up to 5 s.
inline grpcweb::ServiceConfig RetryUnavailable(int maxAttempts = 10) {
    using namespace std::chrono_literals;
    // Nominal waits run 100, 150, 225 ms and so on. Ten attempts leave nine waits, the last about
    // 2.56 s, so the 5 s cap matters only for larger maxAttempts.
    grpcweb::RetryPolicy policy;
    policy.MaxAttempts = maxAttempts;
    policy.InitialBackoff = 100ms;
    policy.MaxBackoff = 5s;
    policy.BackoffMultiplier = 1.5;
    policy.RetryableStatusCodes = {grpcweb::StatusCode::Unavailable};
    return grpcweb::ServiceConfig{{grpcweb::MethodConfig{{grpcweb::MethodName{}}, policy}}};
}

}  // namespace kelvane::testing
