/*
 * Simulates time for code that waits, so that hours pass in a test without sleeping. Delay and
 * Advance both go through AdvanceTo, which steps the clock from one due timer to the next and runs
 * their actions on the calling thread. The clock, the timers and the recorded waits sit in one
 * mutex-guarded State, shared with the timer handles. Time stands still between those calls, so a
 * started timer runs only when something advances the clock past it.
 */
#pragma once

#include "platform/http/TimeProvider.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvane::testing {

// A clock that moves only when told: Delay advances it at once by the wait (running the timers that
// fall due on the way, in time order) and records the wait, so code that waits runs without sleeping.
// A wait ends early, false, when a timer it passes triggers its stop token.
class ManualTimeProvider final : public http::TimeProvider {
  public:
    explicit ManualTimeProvider(std::chrono::system_clock::time_point utcStart =
                                    std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000)))
        : utcStart_(utcStart) {}

    TimePoint Now() const override {
        std::lock_guard lock(state_->mutex);
        return state_->now;
    }
    std::chrono::system_clock::time_point UtcNow() const override {
        // Derived from the same clock, so wall time and monotonic time move by equal amounts.
        return utcStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(Now() - Start());
    }
    TimePoint Start() const { return TimePoint{}; }
    Duration Elapsed() const { return Now() - Start(); }

    bool Delay(Duration duration, std::stop_token cancel) override {
        {
            std::lock_guard lock(state_->mutex);
            // Recorded before the cancellation check and before clamping, so canceled and negative
            // waits also appear in Delays().
            state_->delays.push_back(duration);
        }
        if (cancel.stop_requested()) return false;
        auto until = http::AddSaturating(Now(), std::max(duration, Duration::zero()));
        return AdvanceTo(until, &cancel);
    }

    std::unique_ptr<Timer> StartTimer(Duration duration, std::function<void()> action) override {
        std::lock_guard lock(state_->mutex);
        auto due = http::AddSaturating(state_->now, std::max(duration, Duration::zero()));
        std::uint64_t id = ++state_->lastId;
        // Even a zero duration only queues the action; it runs at the next advance, not here.
        state_->timers.emplace(Key{due, id}, std::move(action));
        return std::make_unique<Handle>(state_, Key{due, id});
    }

    // Moves the clock on without a waiter.
    void Advance(Duration duration) { AdvanceTo(http::AddSaturating(Now(), duration), nullptr); }

    // Every wait asked of Delay, in order.
    std::vector<Duration> Delays() const {
        std::lock_guard lock(state_->mutex);
        return state_->delays;
    }
    std::size_t PendingTimers() const {
        std::lock_guard lock(state_->mutex);
        return state_->timers.size();
    }

  private:
    struct Key {
        TimePoint Due;
        std::uint64_t Id;
        // The id orders timers with the same due time by when they were started, and keeps them as
        // separate entries in the map.
        bool operator<(const Key& other) const { return Due != other.Due ? Due < other.Due : Id < other.Id; }
    };
    struct State {
        mutable std::mutex mutex;
        TimePoint now{};
        std::uint64_t lastId = 0;
        std::map<Key, std::function<void()>> timers;
        std::vector<Duration> delays;
    };
    class Handle final : public Timer {
      public:
        Handle(std::shared_ptr<State> state, Key key) : state_(std::move(state)), key_(key) {}
        ~Handle() override {
            std::lock_guard lock(state_->mutex);
            // Destroying the handle cancels the timer. If it already ran, its key is gone and the
            // erase does nothing, as ids are not reused.
            state_->timers.erase(key_);
        }

      private:
        // Shared ownership lets a handle be destroyed after the provider itself.
        std::shared_ptr<State> state_;
        Key key_;
    };

    // With the clock at 0 and timers due at 10 and 30, advancing to 20 runs the first at 10,
    // leaves the second pending and ends at 20. Each round looks up the earliest timer afresh, so
    // one started by an action also runs if it is due by then.
    bool AdvanceTo(TimePoint until, const std::stop_token* cancel) {
        for (;;) {
            std::function<void()> action;
            {
                std::lock_guard lock(state_->mutex);
                auto first = state_->timers.begin();
                if (first == state_->timers.end() || first->first.Due > until) {
                    // An action may itself have advanced the clock beyond this target; the maximum
                    // keeps time from going back.
                    state_->now = std::max(state_->now, until);
                    return true;
                }
                state_->now = std::max(state_->now, first->first.Due);
                action = std::move(first->second);
                state_->timers.erase(first);
            }
            // Runs after the lock is released, because the action may read the clock, start timers
            // or destroy handles, which all take the same mutex.
            if (action) action();
            // On cancellation the clock stays at the due time of the timer that just ran instead
            // of jumping to the end of the wait.
            if (cancel && cancel->stop_requested()) return false;
        }
    }

    std::chrono::system_clock::time_point utcStart_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kelvane::testing
