#pragma once

#include "platform/apphost/Configuration.h"
#include "platform/http/Backoff.h"
#include "platform/http/CircuitBreaker.h"
#include "platform/http/ConcurrencyLimiter.h"
#include "platform/http/ResiliencePipeline.h"
#include "platform/text/TimeSpanText.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvane::hosting {

using text::TimeSpan;

// Members in declaration order, which is also the order of binding and validation.

struct ConcurrencyLimitSettings {
    std::int32_t PermitLimit = 1000;
    http::QueueProcessingOrder QueueProcessingOrder = http::QueueProcessingOrder::OldestFirst;
    std::int32_t QueueLimit = 0;
};

struct RateLimiterSettings {
    std::string Name = "Standard-RateLimiter";
    std::optional<ConcurrencyLimitSettings> DefaultRateLimiterOptions = ConcurrencyLimitSettings{};
};

struct TimeoutSettings {
    std::string Name;
    TimeSpan Timeout;
};

struct RetrySettings {
    std::string Name = "Standard-Retry";
    bool ShouldRetryAfterHeader = true;
    std::int32_t MaxRetryAttempts = 3;
    http::DelayBackoffType BackoffType = http::DelayBackoffType::Exponential;
    bool UseJitter = true;
    TimeSpan Delay = std::chrono::seconds(2);
    std::optional<TimeSpan> MaxDelay;                                     // absent: no cap
    http::OutcomeClassifier ShouldHandle = http::IsTransientHttpFailure;  // not bound
    http::RandomSource Randomizer = http::DefaultRandomSource();          // not bound
};

struct CircuitBreakerSettings {
    std::string Name = "Standard-CircuitBreaker";
    double FailureRatio = 0.1;
    std::int32_t MinimumThroughput = 100;
    TimeSpan SamplingDuration = std::chrono::seconds(30);
    TimeSpan BreakDuration = std::chrono::seconds(5);
    std::shared_ptr<http::CircuitBreakerManualControl> ManualControl;
    std::shared_ptr<http::CircuitBreakerStateProvider> StateProvider;     // its one key: CircuitState
    http::OutcomeClassifier ShouldHandle = http::IsTransientHttpFailure;  // not bound
};

// The five strategies of one chain, all present in a new set.
struct ResilienceOptionSet {
    std::optional<RateLimiterSettings> RateLimiter = RateLimiterSettings{};
    std::optional<TimeoutSettings> TotalRequestTimeout =
        TimeoutSettings{"Standard-TotalRequestTimeout", std::chrono::seconds(30)};
    std::optional<RetrySettings> Retry = RetrySettings{};
    std::optional<CircuitBreakerSettings> CircuitBreaker = CircuitBreakerSettings{};
    std::optional<TimeoutSettings> AttemptTimeout =
        TimeoutSettings{"Standard-AttemptTimeout", std::chrono::seconds(10)};
};

// The settings of the section "Resilience". An absent set means a chain built from it uses all defaults.
struct VornHttpHandlersOptions {
    std::optional<ResilienceOptionSet> Default;
    std::optional<ResilienceOptionSet> VornGrpc;  // bound and validated; no chain is built from it
    std::optional<ResilienceOptionSet> VornHttp;
};

// Binds the options from the section "Resilience": a set or nested object is bound only when its
// section has child keys; a value that is empty or missing leaves its member as it is; a null MaxDelay
// clears it; Name takes any value, the empty text too; unknown keys are ignored. A value that does not
// convert raises InvalidOperationError "Failed to convert configuration value '<value>' at '<path>' to
// type '<type>'." and ends the binding there.
void BindVornHttpHandlersOptions(const apphost::ConfigurationSection& resilience,
                                 VornHttpHandlersOptions& options);

}  // namespace kelvane::hosting
