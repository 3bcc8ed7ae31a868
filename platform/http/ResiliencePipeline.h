#pragma once

#include "platform/http/Backoff.h"
#include "platform/http/CircuitBreaker.h"
#include "platform/http/ConcurrencyLimiter.h"
#include "platform/http/HttpHandler.h"
#include "platform/http/ResilienceErrors.h"
#include "platform/http/TimeProvider.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kelvane::http {

// What one attempt gave, as the strategies judge it: the response head, or the error.
struct HttpOutcome {
    const HttpResponseHead* Response = nullptr;
    std::exception_ptr Error;
};

// Whether an outcome is a failure to handle (retry, count against the circuit).
using OutcomeClassifier = std::function<bool(const HttpOutcome&)>;

// The default: connection failures (name resolution, connect, a connection lost mid-request, a
// transport or attempt time-out), 408, 429 and every 5xx. Not: a cancellation, a TLS failure, a
// broken protocol, a refusal by the limiter or the circuit, any other status.
bool IsTransientHttpFailure(const HttpOutcome& outcome);

// The wait a Retry-After header asks for: delta seconds, or an HTTP date (IMF-fixdate) against now;
// a date in the past is no wait. Nothing when the value has neither form.
std::optional<std::chrono::nanoseconds> ParseRetryAfter(std::string_view value,
                                                        std::chrono::system_clock::time_point now);

// A finished pass through the pipeline: an exchange whose response head has been read, and what the
// strategies hold for as long as it is used (the limiter's permit, the links that carry the caller's
// cancellation into the exchange). Holds is declared first so that it is released after the exchange.
struct ResilienceResult {
    std::vector<std::shared_ptr<void>> Holds;
    std::unique_ptr<HttpExchange> Exchange;
    const HttpResponseHead* Response = nullptr;  // inside Exchange
};

// Runs one attempt under the given token: start the request, read the response head. Raises on failure.
using ResilienceCallback = std::function<ResilienceResult(std::stop_token)>;

class ResilienceStrategy {
  public:
    // One request's way through the strategy: what the inner part runs under, and the strategy's view
    // of how it ended.
    class Pass {
      public:
        virtual ~Pass() = default;
        virtual std::stop_token Token() const = 0;
        // Sees the outcome of the inner part; may set or replace error (a time-out that ran out).
        virtual void Leave(std::exception_ptr& error, const HttpResponseHead* response) = 0;
    };

    explicit ResilienceStrategy(std::string name) : name_(std::move(name)) {}
    virtual ~ResilienceStrategy() = default;
    const std::string& Name() const { return name_; }

    // Raises when the strategy refuses the request (limiter, circuit); may wait (limiter queue).
    virtual std::unique_ptr<Pass> Enter(std::stop_token cancel) = 0;
    // Enter, run next, Leave; the retry strategy runs next more than once.
    virtual ResilienceResult Execute(const ResilienceCallback& next, std::stop_token cancel);

  private:
    std::string name_;
};

struct RateLimiterStrategyOptions {
    std::string Name = "RateLimiter";
    ConcurrencyLimiterOptions Limiter;
};

struct TimeoutStrategyOptions {
    std::string Name = "Timeout";
    std::chrono::nanoseconds Timeout = std::chrono::seconds(30);
};

struct RetryStrategyOptions {
    std::string Name = "Retry";
    bool ShouldRetryAfterHeader = true;
    int MaxRetryAttempts = 3;  // retries after the first attempt
    DelayBackoffType BackoffType = DelayBackoffType::Exponential;
    bool UseJitter = true;
    std::chrono::nanoseconds Delay = std::chrono::seconds(2);
    std::optional<std::chrono::nanoseconds> MaxDelay;  // caps back-off and Retry-After waits
    OutcomeClassifier ShouldHandle = IsTransientHttpFailure;
    RandomSource Randomizer = DefaultRandomSource();
};

struct CircuitBreakerStrategyOptions {
    std::string Name = "CircuitBreaker";
    CircuitBreakerSettings Breaker;
    std::shared_ptr<CircuitBreakerManualControl> ManualControl;
    std::shared_ptr<CircuitBreakerStateProvider> StateProvider;
    OutcomeClassifier ShouldHandle = IsTransientHttpFailure;
};

// Strategies in the order a request meets them, outermost first. Shared by threads.
class ResiliencePipeline {
  public:
    explicit ResiliencePipeline(std::vector<std::shared_ptr<ResilienceStrategy>> strategies)
        : strategies_(std::move(strategies)) {}

    // Runs attempt through every strategy. Raises the last failure, or a strategy's refusal; a response
    // that stays a handled failure after the last retry is returned, not raised.
    ResilienceResult Execute(const ResilienceCallback& attempt, std::stop_token cancel = {}) const;

    // One pass through every strategy with no retry, for a request that cannot be sent twice: enter
    // (may wait or raise), run the request under Token(), then Leave once with how it ended.
    class SinglePass {
      public:
        std::stop_token Token() const { return token_; }
        // Innermost strategy first; a time-out that ran out replaces the error.
        void Leave(std::exception_ptr& error, const HttpResponseHead* response);

      private:
        friend class ResiliencePipeline;
        std::vector<std::unique_ptr<ResilienceStrategy::Pass>> passes_;  // outermost first
        std::stop_token token_;
        bool left_ = false;
    };
    std::unique_ptr<SinglePass> EnterOnce(std::stop_token cancel = {}) const;

    const std::vector<std::shared_ptr<ResilienceStrategy>>& Strategies() const { return strategies_; }

  private:
    ResilienceResult Run(std::size_t index, const ResilienceCallback& attempt, std::stop_token cancel) const;
    std::vector<std::shared_ptr<ResilienceStrategy>> strategies_;
};

// Builds a pipeline, strategies in the order added. Each Add raises std::invalid_argument for a
// setting the strategy cannot run with.
class ResiliencePipelineBuilder {
  public:
    // The clock of every strategy; the system's by default.
    ResiliencePipelineBuilder& SetTimeProvider(TimeProvider& time);
    ResiliencePipelineBuilder& AddConcurrencyLimiter(const RateLimiterStrategyOptions& options);
    ResiliencePipelineBuilder& AddTimeout(const TimeoutStrategyOptions& options);
    ResiliencePipelineBuilder& AddRetry(const RetryStrategyOptions& options);
    ResiliencePipelineBuilder& AddCircuitBreaker(const CircuitBreakerStrategyOptions& options);
    std::shared_ptr<ResiliencePipeline> Build() const;

  private:
    TimeProvider* time_ = &TimeProvider::System();
    std::vector<std::function<std::shared_ptr<ResilienceStrategy>(TimeProvider&)>> makers_;
};

}  // namespace kelvane::http
