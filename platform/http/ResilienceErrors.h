#pragma once

#include "platform/http/HttpHandler.h"

#include <chrono>
#include <string>

namespace kelvane::http {

// A time-out strategy ended the request. A transport kind of its own (Timeout), so that a retry
// outside an attempt time-out treats it like any other timed-out attempt.
class TimeoutRejectedError : public HttpRequestError {
  public:
    TimeoutRejectedError(const std::string& strategyName, std::chrono::nanoseconds timeout);
    const std::string& StrategyName() const { return strategyName_; }
    std::chrono::nanoseconds Timeout() const { return timeout_; }

  private:
    std::string strategyName_;
    std::chrono::nanoseconds timeout_;
};

// The concurrency limiter turned the request away: every permit in use and no room in the queue,
// or a newer request took its place in the queue.
class RateLimiterRejectedError : public HttpRequestError {
  public:
    explicit RateLimiterRejectedError(const std::string& strategyName);
    const std::string& StrategyName() const { return strategyName_; }

  private:
    std::string strategyName_;
};

// The circuit breaker is open (or held open by hand) and sent nothing.
class BrokenCircuitError : public HttpRequestError {
  public:
    BrokenCircuitError(const std::string& strategyName, bool isolated);
    const std::string& StrategyName() const { return strategyName_; }
    bool Isolated() const { return isolated_; }

  private:
    std::string strategyName_;
    bool isolated_;
};

}  // namespace kelvane::http
