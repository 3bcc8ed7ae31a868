/*
 * Computes the wait before a retry as a double count of nanoseconds: grow, cap, jitter, cap again,
 * then convert. The default random source serves the jitter step from one engine shared by the
 * whole process.
 */
#include "platform/http/Backoff.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>

namespace kelvane::http {

RandomSource DefaultRandomSource() {
    struct Shared {
        std::mutex mutex;
        std::mt19937_64 engine{std::random_device{}()};
        std::uniform_real_distribution<double> uniform{0.0, 1.0};
    };
    static const auto shared = std::make_shared<Shared>();
    return [state = shared] {
        // Drawing a number changes the engine, which all copies of the returned function share, so
        // each draw holds the lock.
        std::lock_guard lock(state->mutex);
        return state->uniform(state->engine);
    };
}

std::chrono::nanoseconds BackoffDelay(const BackoffOptions& options, int retry, const RandomSource& random) {
    using std::chrono::nanoseconds;
    // Doubles carry the growth without overflow; anything at or past the largest count saturates.
    const double limit = static_cast<double>(nanoseconds::max().count());
    auto count = [](nanoseconds d) { return static_cast<double>(std::max(d, nanoseconds::zero()).count()); };
    const double n = std::max(retry, 1);
    double wait = count(options.Delay);
    switch (options.Type) {
        case DelayBackoffType::Constant:
            break;
        case DelayBackoffType::Linear:
            wait *= n;
            break;
        case DelayBackoffType::Exponential:
            // With a 2 s delay and factor 2, retry 3 gives 2 x 2^2 = 8 s; a retry below 1 counts
            // as 1.
            wait *= std::pow(options.Factor, n - 1);
            break;
    }
    const double cap = options.MaxDelay ? std::min(limit, count(*options.MaxDelay)) : limit;
    if (!(wait < cap)) wait = cap;  // also a NaN or an infinite growth
    switch (options.Jitter) {
        case JitterKind::None:
            break;
        case JitterKind::Spread:
            wait *= 0.75 + 0.5 * std::clamp(random(), 0.0, 1.0);
            break;
        case JitterKind::Full:
            wait *= std::clamp(random(), 0.0, 1.0);
            break;
    }
    // Spread can pass the cap: 5 s capped at 5 s with a draw of 0.8 becomes 5.75 s, cut back to 5
    // s here.
    wait = std::min(wait, cap);
    // As a double, limit rounds up past the largest count, so converting it would overflow.
    if (wait >= limit) return nanoseconds::max();
    return nanoseconds(static_cast<nanoseconds::rep>(wait));
}

}  // namespace kelvane::http
