/*
 * Runs work on detached threads and lets a stopping host wait until they have finished. A task
 * enters the registry before its thread starts and leaves it when the work has returned or failed.
 * The wait takes a snapshot of the unfinished tasks, sleeps until one of them completes, and
 * starts over until the registry is empty, so tasks added meanwhile are waited for too. One mutex
 * in the shared state guards the map and the setting of completion flags; its condition wakes the
 * waiters.
 */
#include "hosting/FireAndForgetHost.h"

#include "hosting/VornAppService.h"

#include "platform/apphost/Errors.h"

#include <random>
#include <thread>
#include <vector>

namespace kelvane::hosting {

namespace {

// Process-wide generator shared by every registry.
std::int64_t SharedRandomBelow(std::int64_t bound) {
    // The generator is not thread-safe, so each draw takes the mutex. The distribution includes
    // both ends, hence bound - 1, and bound must be at least 1.
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::uniform_int_distribution<std::int64_t>(0, bound - 1)(generator);
}

}  // namespace

void FireAndForgetClock::Delay(std::chrono::milliseconds duration, std::stop_token token) {
    std::mutex mutex;
    // Nobody notifies this condition and its predicate stays false, so only the duration or the
    // stop token ends the wait.
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, token, duration, [] { return false; });
    if (token.stop_requested()) throw apphost::OperationCanceledError();
}

bool FireAndForgetClock::WaitUntil(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                                   const std::function<bool()>& done, std::chrono::milliseconds timeout,
                                   std::stop_token token) {
    // A triggered token does not raise here; the wait just returns what done() gives.
    return changed.wait_for(lock, token, timeout, done);
}

std::chrono::nanoseconds FireAndForgetClock::WaitStepJitter() {
    return std::chrono::nanoseconds(SharedRandomBelow(5'000'000) * 100);
}

FireAndForgetHost::FireAndForgetHost(std::shared_ptr<logging::ILogger> logger,
                                     std::shared_ptr<FireAndForgetClock> clock)
    : logger_(std::move(logger)), clock_(std::move(clock)), state_(std::make_shared<State>()) {
    if (!logger_) throw std::invalid_argument("FireAndForgetHost needs a logger");
    // The default argument covers only an omitted clock; this covers a null one.
    if (!clock_) clock_ = std::make_shared<FireAndForgetClock>();
}

FireAndForgetHost::~FireAndForgetHost() = default;

void FireAndForgetHost::WhenAllAsync(std::stop_token token) {
    auto scope = logger_->BeginScope(logging::LogState(std::string("WhenAll")));
    int expected = 0;
    // Exchanging 0 for 0 only tests the flag: it fails once disposal has set it to 1 and changes
    // nothing otherwise.
    if (!disposed_.compare_exchange_strong(expected, 0))
        throw apphost::ObjectDisposedError("FireAndForgetHost");
    WhenAllImplAsync(token);
}

void FireAndForgetHost::DisposeAsync() {
    auto scope = logger_->BeginScope(logging::LogState(std::string("Disposing")));
    // The exchange lets exactly one caller through; a second one returns at once, even while the
    // first still waits.
    if (disposed_.exchange(1) == 1) {
        FireAndForgetHostLog::LogAlreadyDisposed(*logger_);
        return;
    }
    if (Count() > 0) FireAndForgetHostLog::LogHasTasksDuringDispose(*logger_);
    // WhenAllAsync would raise now that the flag is set, so the wait is called directly. The empty
    // token can never be triggered.
    WhenAllImplAsync({});
}

void FireAndForgetHost::WhenAllImplAsync(std::stop_token token) {
    using namespace std::chrono_literals;
    std::vector<std::shared_ptr<FireAndForgetTask>> pending;
    pending.reserve(Count());
    int idle = 0;
    // Reads only atomic flags, so it may run with or without the mutex.
    auto anyCompleted = [&pending] {
        for (const auto& task : pending)
            if (task->IsCompleted()) return true;
        return false;
    };
    for (;;) {
        std::size_t registered = 0;
        {
            std::lock_guard lock(state_->mutex);
            // The only normal way out: tasks that are merely completed still keep the wait going.
            if (state_->tasks.empty()) return;
            registered = state_->tasks.size();
            pending.clear();
            for (const auto& [id, task] : state_->tasks)
                if (!task->IsCompleted()) pending.push_back(task);
        }
        if (pending.empty()) {
            // Every task has finished its work but not yet left the registry.
            if (++idle > 10) {
                // Going back to 5 spaces out the warnings: the 11th idle poll logs, the next five
                // count 6 to 10 in silence, and the 17th logs again.
                idle = 5;
                FireAndForgetHostLog::LogTasksCleaningUp(*logger_, static_cast<std::int32_t>(registered));
                clock_->Delay(100ms, token);
            } else {
                clock_->Delay(10ms, token);
            }
            continue;
        }
        idle = 0;
        // Keeps the same snapshot until one of its tasks completes; the outer loop then takes a
        // new one.
        for (;;) {
            auto timeout =
                std::chrono::duration_cast<std::chrono::milliseconds>(1s + clock_->WaitStepJitter());
            bool done = false;
            try {
                std::unique_lock lock(state_->mutex);
                done = clock_->WaitUntil(state_->changed, lock, anyCompleted, timeout, token);
            } catch (const apphost::OperationCanceledError&) {
                throw;
            } catch (...) {
                FireAndForgetHostLog::LogFireAndForgetTasksFailed.WithError(*logger_,
                                                                            std::current_exception());
                // Unwinding has released the lock, and a failed wait gives no result, so the flags
                // are asked directly.
                done = anyCompleted();
            }
            if (done) break;
            // WaitUntil returns normally on a triggered token, so this call is what raises the
            // cancellation. The pause also keeps a wait that fails at once from spinning.
            clock_->Delay(50ms, token);
            std::int32_t stillPending = 0;
            for (const auto& task : pending)
                if (!task->IsCompleted()) ++stillPending;
            FireAndForgetHostLog::LogTasksStillPending(*logger_, stillPending,
                                                       static_cast<std::int32_t>(Count()));
        }
    }
}

std::shared_ptr<FireAndForgetTask> FireAndForgetHost::Register() {
    auto task = std::make_shared<FireAndForgetTask>();
    std::lock_guard lock(state_->mutex);
    task->id_ = state_->nextId++;
    state_->tasks.emplace(task->id_, task);
    return task;
}

void FireAndForgetHost::Complete(const std::shared_ptr<FireAndForgetTask>& task) {
    if (!task) return;
    {
        std::lock_guard lock(state_->mutex);
        // Set under the mutex although atomic: otherwise a waiter that has just checked its
        // condition but is not yet asleep could miss the notification. The task stays in the map
        // until Unregister.
        task->completed_ = true;
    }
    state_->changed.notify_all();
}

// Static and given the state, so a detached thread can call it after the host is gone. Erasing an
// id that has already left does nothing.
void FireAndForgetHost::Finish(State& state, FireAndForgetTask& task) {
    {
        std::lock_guard lock(state.mutex);
        task.completed_ = true;
        state.tasks.erase(task.id_);
    }
    state.changed.notify_all();
}

void FireAndForgetHost::Unregister(const std::shared_ptr<FireAndForgetTask>& task) {
    if (task) Finish(*state_, *task);
}

std::size_t FireAndForgetHost::Count() const {
    std::lock_guard lock(state_->mutex);
    return state_->tasks.size();
}

void FireAndForgetHost::Run(std::function<void()> work) {
    // Registering before the thread starts makes a wait that begins right after Run see the task.
    auto task = Register();
    // The thread holds the shared state only, so it never outlives what it touches.
    std::thread([state = state_, task, work = std::move(work)] {
        try {
            if (work) work();
        } catch (...) {
            // A failed task counts as completed for the wait; its error, which nobody waits for,
            // goes to the handlers of unobserved task errors.
            ReportUnobservedTaskError(std::current_exception());
        }
        // Stands after the catch, so failed work leaves the registry too, and only once its error
        // has been reported.
        Finish(*state, *task);
    }).detach();
}

}  // namespace kelvane::hosting
