#pragma once

#include "platform/http/TimeProvider.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelvane::http {

enum class CircuitState {
    Closed,    // requests pass; outcomes are sampled
    Open,      // requests are refused until the break ends
    HalfOpen,  // the break ended: one trial request passes; its outcome closes or reopens the circuit
    Isolated,  // held open by hand until closed by hand
};

struct CircuitBreakerSettings {
    double FailureRatio = 0.1;    // failures / sampled outcomes at which the circuit opens
    int MinimumThroughput = 100;  // outcomes needed in the window before the ratio counts
    std::chrono::nanoseconds SamplingDuration = std::chrono::seconds(30);
    std::chrono::nanoseconds BreakDuration = std::chrono::seconds(5);
};

class CircuitBreakerManualControl;
class CircuitBreakerStateProvider;

// The state machine of one circuit. Shared by threads.
class CircuitBreaker : public std::enable_shared_from_this<CircuitBreaker> {
  public:
    // Raises std::invalid_argument for a ratio outside 0 to 1, a throughput below 1 or a duration that
    // is not positive.
    static std::shared_ptr<CircuitBreaker> Create(const CircuitBreakerSettings& settings, TimeProvider& time);

    // Admission of one request; report its outcome once. Dropped without a report (the caller gave up),
    // it counts for nothing, and a trial request makes room for another trial.
    class Ticket {
      public:
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        void Success();
        void Failure();

      private:
        friend class CircuitBreaker;
        Ticket(std::shared_ptr<CircuitBreaker> owner, bool trial) : owner_(std::move(owner)), trial_(trial) {}
        std::shared_ptr<CircuitBreaker> owner_;
        bool trial_;
        bool reported_ = false;
    };

    // A ticket, or nullptr when the circuit refuses the request; isolated tells why.
    std::unique_ptr<Ticket> TryAdmit(bool& isolated);
    CircuitState State() const;
    void Isolate();
    void Close();

  private:
    CircuitBreaker(const CircuitBreakerSettings& settings, TimeProvider& time)
        : settings_(settings), time_(time) {}
    struct Bucket {
        TimeProvider::TimePoint Start;
        int Successes = 0;
        int Failures = 0;
    };
    void Report(bool trial, bool success);
    void Abandon(bool trial);
    void Record(bool success, TimeProvider::TimePoint now);
    void OpenLocked(TimeProvider::TimePoint now);
    void CloseLocked();
    CircuitState StateLocked(TimeProvider::TimePoint now) const;

    const CircuitBreakerSettings settings_;
    TimeProvider& time_;
    mutable std::mutex mutex_;
    CircuitState state_ = CircuitState::Closed;
    TimeProvider::TimePoint openUntil_{};
    bool trialInFlight_ = false;
    std::deque<Bucket> window_;
};

// Opens (isolates) or closes by hand every circuit it is attached to; a circuit attached while the
// handle is isolated starts isolated.
class CircuitBreakerManualControl {
  public:
    void Isolate();
    void Close();
    bool IsIsolated() const;
    void Attach(const std::shared_ptr<CircuitBreaker>& breaker);

  private:
    mutable std::mutex mutex_;
    bool isolated_ = false;
    std::vector<std::weak_ptr<CircuitBreaker>> breakers_;
};

// Reads the state of the circuit it is attached to; Closed before it is attached.
class CircuitBreakerStateProvider {
  public:
    http::CircuitState CircuitState() const;
    void Attach(const std::shared_ptr<CircuitBreaker>& breaker);

  private:
    mutable std::mutex mutex_;
    std::weak_ptr<CircuitBreaker> breaker_;
};

}  // namespace kelvane::http
