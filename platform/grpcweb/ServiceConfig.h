#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/grpcweb/Status.h"

namespace kelvane::grpcweb {

// Retries of calls that end with one of the listed codes, with randomised exponential back-off:
// before retry n (1-based) the channel waits a random time between 0 and
// min(InitialBackoff * BackoffMultiplier^(n-1), MaxBackoff).
struct RetryPolicy {
    int MaxAttempts = 0;  // attempts in all, the first included; fewer than 2 means none; above 5 counts as 5
    std::chrono::nanoseconds InitialBackoff{};
    std::chrono::nanoseconds MaxBackoff{};
    double BackoffMultiplier = 0;
    std::vector<StatusCode> RetryableStatusCodes;
};

// Which methods a configuration applies to: an empty Service matches every service, an empty
// Method every method of the service.
struct MethodName {
    std::string Service;
    std::string Method;
};

struct MethodConfig {
    std::vector<MethodName> Names;
    std::optional<grpcweb::RetryPolicy> RetryPolicy;
};

// The configuration of a channel's methods; the most specific matching name wins.
struct ServiceConfig {
    std::vector<MethodConfig> MethodConfigs;
};

}  // namespace kelvane::grpcweb
