/*
 * Builds the messages of the errors raised when a timeout, a rate limiter or a circuit breaker
 * stops a request. Each passes its kind and text to HttpRequestError, so code that catches that
 * type receives these too, and keeps the strategy name for callers.
 */
#include "platform/http/ResilienceErrors.h"

#include "platform/text/TimeSpanText.h"

namespace kelvane::http {

// The message shows the limit converted to text::TimeSpan, while timeout_ keeps the nanoseconds as
// given.
TimeoutRejectedError::TimeoutRejectedError(const std::string& strategyName, std::chrono::nanoseconds timeout)
    : HttpRequestError(HttpErrorKind::Timeout,
                       "The request timed out: '" + strategyName + "' allows " +
                           text::FormatTimeSpan(std::chrono::duration_cast<text::TimeSpan>(timeout)) + "."),
      strategyName_(strategyName),
      timeout_(timeout) {}

RateLimiterRejectedError::RateLimiterRejectedError(const std::string& strategyName)
    : HttpRequestError(HttpErrorKind::Other, "The request was rejected: '" + strategyName +
                                                 "' has no permit free and no room in its queue."),
      strategyName_(strategyName) {}

// Shares the kind Other with the rate limiter's error, so the kind alone does not tell them apart.
BrokenCircuitError::BrokenCircuitError(const std::string& strategyName, bool isolated)
    : HttpRequestError(HttpErrorKind::Other, "The request was not sent: circuit '" + strategyName + "' is " +
                                                 (isolated ? "held open by hand." : "open.")),
      strategyName_(strategyName),
      isolated_(isolated) {}

}  // namespace kelvane::http
