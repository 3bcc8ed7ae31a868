/*
 * Admits or refuses requests according to how many recent ones failed. TryAdmit hands out a
 * ticket, and the ticket's Success, Failure or destruction brings the outcome back through Report
 * or Abandon. Outcomes of ordinary requests fill a sliding window that can open the circuit; after
 * the break a single trial decides whether it closes or opens again. Breaker state is guarded by
 * mutex_, and the methods ending in Locked, as well as Record, expect it to be held. The manual
 * control and the state provider reach breakers through weak pointers, so neither keeps one alive.
 */
#include "platform/http/CircuitBreaker.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace kelvane::http {

std::shared_ptr<CircuitBreaker> CircuitBreaker::Create(const CircuitBreakerSettings& settings,
                                                       TimeProvider& time) {
    // Written as a negated range test so that NaN is refused too.
    if (!(settings.FailureRatio >= 0 && settings.FailureRatio <= 1))
        throw std::invalid_argument("The circuit breaker's FailureRatio must be between 0 and 1.");
    if (settings.MinimumThroughput < 1)
        throw std::invalid_argument("The circuit breaker's MinimumThroughput must be at least 1, not " +
                                    std::to_string(settings.MinimumThroughput) + ".");
    if (settings.SamplingDuration <= std::chrono::nanoseconds::zero())
        throw std::invalid_argument("The circuit breaker's SamplingDuration must be longer than zero.");
    if (settings.BreakDuration <= std::chrono::nanoseconds::zero())
        throw std::invalid_argument("The circuit breaker's BreakDuration must be longer than zero.");
    // TryAdmit calls shared_from_this, which needs the breaker to be owned by a shared_ptr from
    // the start.
    return std::shared_ptr<CircuitBreaker>(new CircuitBreaker(settings, time));
}

CircuitBreaker::Ticket::~Ticket() {
    // A ticket dropped without a report, for example during an exception, gives a trial slot back;
    // otherwise the half-open circuit would refuse all later requests.
    if (!reported_) owner_->Abandon(trial_);
}

void CircuitBreaker::Ticket::Success() {
    if (reported_) return;
    reported_ = true;
    owner_->Report(trial_, true);
}

void CircuitBreaker::Ticket::Failure() {
    if (reported_) return;
    reported_ = true;
    owner_->Report(trial_, false);
}

std::unique_ptr<CircuitBreaker::Ticket> CircuitBreaker::TryAdmit(bool& isolated) {
    std::lock_guard lock(mutex_);
    isolated = false;
    auto state = StateLocked(time_.Now());
    switch (state) {
        case CircuitState::Closed:
            return std::unique_ptr<Ticket>(new Ticket(shared_from_this(), false));
        case CircuitState::HalfOpen:
            // StateLocked only derives HalfOpen from the clock. It must be stored here, because
            // Report acts on a trial's outcome only when state_ itself is HalfOpen.
            state_ = CircuitState::HalfOpen;
            if (trialInFlight_) return nullptr;
            trialInFlight_ = true;
            return std::unique_ptr<Ticket>(new Ticket(shared_from_this(), true));
        case CircuitState::Isolated:
            isolated = true;
            return nullptr;
        case CircuitState::Open:
            break;
    }
    return nullptr;
}

CircuitState CircuitBreaker::State() const {
    std::lock_guard lock(mutex_);
    return StateLocked(time_.Now());
}

CircuitState CircuitBreaker::StateLocked(TimeProvider::TimePoint now) const {
    if (state_ == CircuitState::Open && now >= openUntil_) return CircuitState::HalfOpen;
    return state_;
}

void CircuitBreaker::Isolate() {
    std::lock_guard lock(mutex_);
    state_ = CircuitState::Isolated;
    trialInFlight_ = false;
    window_.clear();
}

void CircuitBreaker::Close() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

void CircuitBreaker::Report(bool trial, bool success) {
    std::lock_guard lock(mutex_);
    auto now = time_.Now();
    if (trial) {
        trialInFlight_ = false;
        // If the circuit was isolated while the trial ran, its outcome must not undo that.
        if (state_ == CircuitState::HalfOpen) {
            if (success)
                CloseLocked();
            else
                OpenLocked(now);
        }
        return;
    }
    // An outcome of a request admitted before the circuit opened no longer counts.
    if (state_ == CircuitState::Closed) Record(success, now);
}

// Counts neither as success nor as failure: the state stays as it is, and the next request may
// become the trial.
void CircuitBreaker::Abandon(bool trial) {
    std::lock_guard lock(mutex_);
    if (trial) trialInFlight_ = false;
}

void CircuitBreaker::Record(bool success, TimeProvider::TimePoint now) {
    // Ten buckets over the window, so that old outcomes leave it a tenth at a time.
    auto bucketLength = std::max(settings_.SamplingDuration / 10, std::chrono::nanoseconds(1));
    auto windowStart = AddSaturating(now, -settings_.SamplingDuration);
    while (!window_.empty() && window_.front().Start <= windowStart) window_.pop_front();
    // A bucket starts at the first outcome that needs it, not on a fixed grid: a 30 s window has 3
    // s buckets, and quiet periods create none.
    if (window_.empty() || now >= AddSaturating(window_.back().Start, bucketLength)) window_.push_back({now});
    if (success) {
        ++window_.back().Successes;
        // A success only dilutes the ratio, so it never opens the circuit.
        return;
    }
    ++window_.back().Failures;
    long long total = 0, failures = 0;
    for (const auto& bucket : window_) {
        total += bucket.Successes + bucket.Failures;
        failures += bucket.Failures;
    }
    // With a ratio of 0.5 and a minimum of 10, 4 failures among 9 outcomes do nothing; one more
    // failure makes 5 of 10 and opens the circuit.
    if (total >= settings_.MinimumThroughput &&
        static_cast<double>(failures) >= settings_.FailureRatio * static_cast<double>(total))
        OpenLocked(now);
}

void CircuitBreaker::OpenLocked(TimeProvider::TimePoint now) {
    state_ = CircuitState::Open;
    // Saturates, so a very long break cannot overflow into a time already past.
    openUntil_ = AddSaturating(now, settings_.BreakDuration);
    window_.clear();
}

void CircuitBreaker::CloseLocked() {
    state_ = CircuitState::Closed;
    trialInFlight_ = false;
    window_.clear();
}

void CircuitBreakerManualControl::Isolate() {
    std::lock_guard lock(mutex_);
    isolated_ = true;
    for (auto& weak : breakers_)
        if (auto breaker = weak.lock()) breaker->Isolate();
}

// Closes every attached breaker still alive, including one that failures had opened.
void CircuitBreakerManualControl::Close() {
    std::lock_guard lock(mutex_);
    isolated_ = false;
    for (auto& weak : breakers_)
        if (auto breaker = weak.lock()) breaker->Close();
}

bool CircuitBreakerManualControl::IsIsolated() const {
    std::lock_guard lock(mutex_);
    return isolated_;
}

void CircuitBreakerManualControl::Attach(const std::shared_ptr<CircuitBreaker>& breaker) {
    std::lock_guard lock(mutex_);
    std::erase_if(breakers_, [](const auto& weak) { return weak.expired(); });
    breakers_.push_back(breaker);
    // Isolation is remembered in isolated_, so a breaker attached later starts isolated as well.
    if (isolated_) breaker->Isolate();
}

CircuitState CircuitBreakerStateProvider::CircuitState() const {
    std::lock_guard lock(mutex_);
    auto breaker = breaker_.lock();
    // Reports Closed when no breaker is attached or it is gone. The enum needs http:: because this
    // method's name hides it.
    return breaker ? breaker->State() : http::CircuitState::Closed;
}

void CircuitBreakerStateProvider::Attach(const std::shared_ptr<CircuitBreaker>& breaker) {
    std::lock_guard lock(mutex_);
    breaker_ = breaker;
}

}  // namespace kelvane::http
