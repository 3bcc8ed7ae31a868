/*
 * Supplies the real clock, cancellable waits and one-shot timers. StartTimer puts an action into a
 * map ordered by due time and wakes one worker thread, which runs due actions one after another;
 * the returned handle takes its entry out again when destroyed. One mutex guards the map, the id
 * counter and the start of the worker.
 */
#include "platform/http/TimeProvider.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace kelvane::http {

TimeProvider::TimePoint AddSaturating(TimeProvider::TimePoint at, TimeProvider::Duration duration) {
    using Rep = TimeProvider::Duration::rep;
    Rep base = at.time_since_epoch().count();
    Rep add = duration.count();
    Rep sum = 0;
    // A sum overflows only when both parts have the same sign, so the sign of add tells the end to
    // stop at: 10 ns plus INT64_MAX gives INT64_MAX.
    if (__builtin_add_overflow(base, add, &sum)) sum = add > 0 ? INT64_MAX : INT64_MIN;
    return TimeProvider::TimePoint(TimeProvider::Duration(sum));
}

namespace {

class SystemTimeProvider final : public TimeProvider {
  public:
    TimePoint Now() const override {
        return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
    }
    std::chrono::system_clock::time_point UtcNow() const override { return std::chrono::system_clock::now(); }

    bool Delay(Duration duration, std::stop_token cancel) override {
        if (cancel.stop_requested()) return false;
        if (duration <= Duration::zero()) return true;
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        auto until = AddSaturating(Now(), duration);
        // Waits in slices: a far-off deadline must not overflow the wait's own arithmetic.
        while (!cancel.stop_requested()) {
            auto now = Now();
            if (now >= until) return true;
            // A delay of 90 minutes takes slices of 60 and 30. The predicate stays false, so a
            // slice ends by time or by a stop request.
            auto slice = std::min<Duration>(until - now, std::chrono::hours(1));
            wake.wait_for(lock, cancel, slice, [] { return false; });
        }
        return false;
    }

    std::unique_ptr<Timer> StartTimer(Duration duration, std::function<void()> action) override {
        auto due = AddSaturating(Now(), duration);
        std::lock_guard lock(mutex_);
        std::uint64_t id = ++lastId_;
        pending_.emplace(Key{due, id}, std::move(action));
        if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
        wake_.notify_one();
        return std::make_unique<Handle>(*this, Key{due, id});
    }

  private:
    // The id breaks ties: timers due at the same instant stay separate entries and run in the
    // order they were started.
    struct Key {
        TimePoint Due;
        std::uint64_t Id;
        bool operator<(const Key& other) const { return Due != other.Due ? Due < other.Due : Id < other.Id; }
    };

    class Handle final : public Timer {
      public:
        Handle(SystemTimeProvider& owner, Key key) : owner_(owner), key_(key) {}
        // Erasing does nothing once the worker has taken the action, and this does not wait for a
        // running one.
        ~Handle() override {
            std::lock_guard lock(owner_.mutex_);
            owner_.pending_.erase(key_);
        }

      private:
        SystemTimeProvider& owner_;
        Key key_;
    };

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (pending_.empty()) {
                wake_.wait(lock);
                continue;
            }
            // Looked up anew after each wait, as an earlier timer may have come or this one gone.
            auto first = pending_.begin();
            auto now = Now();
            if (first->first.Due > now) {
                wake_.wait_for(lock, std::min<Duration>(first->first.Due - now, std::chrono::hours(1)));
                continue;
            }
            auto action = std::move(first->second);
            pending_.erase(first);
            // Released so that the action can start or destroy timers without a deadlock.
            lock.unlock();
            if (action) action();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, std::function<void()>> pending_;
    std::uint64_t lastId_ = 0;
    // Never joined: the provider lives for the whole process and its thread ends with it.
    std::thread worker_;
};

}  // namespace

TimeProvider& TimeProvider::System() {
    // Never destroyed, so that its thread can still be waiting when the process ends.
    static auto* provider = new SystemTimeProvider();
    return *provider;
}

}  // namespace kelvane::http
