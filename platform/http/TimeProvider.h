#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace kelvane::http {

// Time as the resilience code sees it: a monotonic clock, the UTC clock, cancellable waits and
// one-shot timers. The system one is real; tests give a manual one, so that nothing sleeps.
class TimeProvider {
  public:
    using Duration = std::chrono::nanoseconds;
    // Monotonic; only differences mean anything.
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

    // A pending timer; destroying it cancels the action if it has not started.
    class Timer {
      public:
        virtual ~Timer() = default;
    };

    virtual ~TimeProvider() = default;

    virtual TimePoint Now() const = 0;
    virtual std::chrono::system_clock::time_point UtcNow() const = 0;
    // Waits for the duration; false when cancel was triggered first (or already).
    virtual bool Delay(Duration duration, std::stop_token cancel) = 0;
    // Runs action once, on another thread, after the duration. The action must own what it touches:
    // it may already be running when the timer is destroyed.
    virtual std::unique_ptr<Timer> StartTimer(Duration duration, std::function<void()> action) = 0;

    // The real clock; one timer thread, started with the first timer.
    static TimeProvider& System();
};

// Saturating addition, for waits that may be "practically forever".
TimeProvider::TimePoint AddSaturating(TimeProvider::TimePoint at, TimeProvider::Duration duration);

}  // namespace kelvane::http
