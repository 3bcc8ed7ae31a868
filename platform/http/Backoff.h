#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace kelvane::http {

// How the wait grows from one retry to the next.
enum class DelayBackoffType {
    Constant = 0,     // the base delay every time
    Linear = 1,       // base x n
    Exponential = 2,  // base x factor^(n-1)
};

// How the computed wait is randomised, so that many clients do not retry in step.
enum class JitterKind {
    None,
    Spread,  // uniform in [0.75, 1.25) x the wait
    Full,    // uniform in [0, 1) x the wait
};

// Uniform numbers in [0, 1). The default one is shared and may be called from any thread; tests give
// a fixed one.
using RandomSource = std::function<double()>;
RandomSource DefaultRandomSource();

struct BackoffOptions {
    DelayBackoffType Type = DelayBackoffType::Exponential;
    std::chrono::nanoseconds Delay = std::chrono::seconds(2);
    double Factor = 2.0;                               // growth per retry of the exponential type
    std::optional<std::chrono::nanoseconds> MaxDelay;  // absent: no cap
    JitterKind Jitter = JitterKind::None;
};

// The wait before retry n (1 for the first retry). The grown delay is capped by MaxDelay, then jittered,
// then capped again: full jitter stays uniform below the cap, and no wait ever exceeds it. A wait too
// long to represent saturates. random is called only when there is jitter.
std::chrono::nanoseconds BackoffDelay(const BackoffOptions& options, int retry, const RandomSource& random);

}  // namespace kelvane::http
