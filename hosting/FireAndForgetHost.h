#pragma once

#include "platform/apphost/ServiceCollection.h"
#include "platform/logging/ILogger.h"
#include "platform/logging/LogDefinition.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

namespace kelvane::hosting {

// The registry of background tasks that the host waits for when it stops.
class IFireAndForgetHost {
  public:
    virtual ~IFireAndForgetHost() = default;
    // Waits until no task is registered. Raises ObjectDisposedError after disposal and
    // OperationCanceledError when the token is triggered.
    virtual void WhenAllAsync(std::stop_token token) = 0;
};

// Time and randomness of the registry's waits; tests replace it with a fake.
class FireAndForgetClock {
  public:
    virtual ~FireAndForgetClock() = default;
    // Waits the duration; raises OperationCanceledError when the token is (or gets) triggered.
    virtual void Delay(std::chrono::milliseconds duration, std::stop_token token);
    // Waits, with the lock held around checks, until done() holds, the timeout passes or the token
    // is triggered; the condition is notified whenever a task completes. Returns done().
    virtual bool WaitUntil(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                           const std::function<bool()>& done, std::chrono::milliseconds timeout,
                           std::stop_token token);
    // The randomised part of a wait step: uniform in [0, 500 ms) in steps of 100 ns.
    virtual std::chrono::nanoseconds WaitStepJitter();
};

// One registered task: a key of the registry from its start until it has finished, clean-up included.
class FireAndForgetTask {
  public:
    bool IsCompleted() const { return completed_.load(); }

  private:
    friend class FireAndForgetHost;
    std::uint64_t id_ = 0;
    std::atomic<bool> completed_{false};
};

inline constexpr std::string_view kFireAndForgetHostCategory = "VornApp.Utility.FireAndForgetHost";

namespace FireAndForgetHostLog {
using logging::LogDefinition;
using logging::LogLevel;
inline constexpr LogDefinition LogAlreadyDisposed{"LogAlreadyDisposed", LogLevel::Error,
                                                  "FireAndForgetHost already disposed"};
inline constexpr LogDefinition LogFireAndForgetTasksFailed{"LogFireAndForgetTasksFailed", LogLevel::Error,
                                                           "Fire-and-forget tasks failed."};
inline constexpr LogDefinition LogHasTasksDuringDispose{"LogHasTasksDuringDispose", LogLevel::Warning,
                                                        "FireAndForgetHost still has tasks during dispose."};
inline constexpr LogDefinition LogTasksCleaningUp{"LogTasksCleaningUp", LogLevel::Warning,
                                                  "There are {Count} tasks cleaning up."};
inline constexpr LogDefinition LogTasksStillPending{"LogTasksStillPending", LogLevel::Warning,
                                                    "{Count}/{Total} tasks still pending."};
}  // namespace FireAndForgetHostLog

// Registry of fire-and-forget tasks. Waiting polls the registry: tasks that have completed but not yet
// left are re-checked every 10 ms (with a warning on the 11th poll in a row and every 6th after it);
// running tasks are watched in steps of 1 to 1.5 s, with a warning after each step that ends with
// none of them done.
class FireAndForgetHost final : public IFireAndForgetHost, public apphost::IDisposable {
  public:
    explicit FireAndForgetHost(
        std::shared_ptr<logging::ILogger> logger,
        std::shared_ptr<FireAndForgetClock> clock = std::make_shared<FireAndForgetClock>());
    ~FireAndForgetHost() override;

    void WhenAllAsync(std::stop_token token) override;
    // Marks the registry disposed and waits, without time limit, until it is empty. A second call logs
    // LogAlreadyDisposed and returns.
    void DisposeAsync();
    void Dispose() override { DisposeAsync(); }

    // Runs work on its own thread, registered until it has returned. Its errors count as completion.
    void Run(std::function<void()> work);
    // Lower-level registration: the task stays registered until Unregister; Complete marks it done.
    std::shared_ptr<FireAndForgetTask> Register();
    void Complete(const std::shared_ptr<FireAndForgetTask>& task);
    void Unregister(const std::shared_ptr<FireAndForgetTask>& task);
    std::size_t Count() const;

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::map<std::uint64_t, std::shared_ptr<FireAndForgetTask>> tasks;
        std::uint64_t nextId = 1;
    };

    void WhenAllImplAsync(std::stop_token token);
    static void Finish(State& state, FireAndForgetTask& task);

    std::shared_ptr<logging::ILogger> logger_;
    std::shared_ptr<FireAndForgetClock> clock_;
    std::shared_ptr<State> state_;
    std::atomic<int> disposed_{0};
};

}  // namespace kelvane::hosting
