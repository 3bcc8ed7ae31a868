#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/grpcweb/Credentials.h"
#include "platform/grpcweb/ServiceConfig.h"

namespace kelvane::testing {

// A frame of the gRPC-Web body.
inline std::string GrpcWebFrame(std::string_view payload, unsigned char flags = 0) {
    std::string frame(5, '\0');
    frame[0] = static_cast<char>(flags);
    const auto n = static_cast<std::uint32_t>(payload.size());
    frame[1] = static_cast<char>(n >> 24);
    frame[2] = static_cast<char>(n >> 16);
    frame[3] = static_cast<char>(n >> 8);
    frame[4] = static_cast<char>(n);
    return frame.append(payload);
}

inline std::string TrailerFrame(std::string_view block) {
    return GrpcWebFrame(block, 0x80);
}

// Channel credentials that send "authorization: Bearer <token>".
inline std::shared_ptr<grpcweb::ChannelCredentials> Bearer(const std::string& token) {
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
    grpcweb::RetryPolicy policy;
    policy.MaxAttempts = maxAttempts;
    policy.InitialBackoff = 100ms;
    policy.MaxBackoff = 5s;
    policy.BackoffMultiplier = 1.5;
    policy.RetryableStatusCodes = {grpcweb::StatusCode::Unavailable};
    return grpcweb::ServiceConfig{{grpcweb::MethodConfig{{grpcweb::MethodName{}}, policy}}};
}

}  // namespace kelvane::testing
