/*
 * Drives FireAndForgetHost through registration, waiting and disposal, and compares its log
 * records and clock calls with exact expectations. Most tests use a fake clock whose hooks change
 * the host's tasks in the middle of a wait, on the waiting thread, so the sequence is repeatable.
 * A task is first registered, then completed, and leaves the count only when unregistered; the
 * tests exploit the gap between the last two steps.
 */
#include "hosting/FireAndForgetHost.h"

#include "platform/apphost/Errors.h"
#include "platform/logging/MemoryLoggerProvider.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvane::hosting {
namespace {

using namespace std::chrono_literals;

// No real time passes: delays and wait steps are recorded, and hooks act as the outside world.
class FakeClock final : public FireAndForgetClock {
  public:
    std::vector<std::string> events;
    std::vector<std::chrono::nanoseconds> jitters;  // handed out in turn, then 0
    // Both hooks must be set before the wait starts; an unset hook is skipped.
    std::function<void()> onDelay;
    std::function<void()> onWait;

    void Delay(std::chrono::milliseconds duration, std::stop_token token) override {
        // A cancelled delay throws before it is recorded, so it leaves no entry in events.
        if (token.stop_requested()) throw apphost::OperationCanceledError();
        events.push_back("delay " + std::to_string(duration.count()));
        // Runs after the entry is added, so a hook that reads events.size() counts the delay in
        // progress.
        if (onDelay) onDelay();
    }
    bool WaitUntil(std::condition_variable_any&, std::unique_lock<std::mutex>& lock,
                   const std::function<bool()>& done, std::chrono::milliseconds timeout,
                   std::stop_token) override {
        events.push_back("wait " + std::to_string(timeout.count()));
        // Gives up the caller's lock as a real condition wait does, so that the hook can call back
        // into the host. It is taken again before done() reads the state, and the caller gets it
        // back held.
        lock.unlock();
        if (onWait) onWait();
        lock.lock();
        // False means the step timed out with work left. The stop token is not looked at here.
        return done();
    }
    std::chrono::nanoseconds WaitStepJitter() override {
        if (next_ < jitters.size()) return jitters[next_++];
        return 0ns;
    }

  private:
    std::size_t next_ = 0;
};

struct Fixture {
    // Logs and clock must stay above host: members are initialised in declaration order, and the
    // host's initialiser uses both.
    std::shared_ptr<logging::MemoryLoggerProvider> logs = std::make_shared<logging::MemoryLoggerProvider>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FireAndForgetHost host{logs->CreateLogger(kFireAndForgetHostCategory), clock};

    // Gives each record as level, event id and message, so one comparison covers all three.
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        for (const auto& r : logs->Records())
            messages.push_back(std::string(logging::ToString(r.Level)) + " " + std::to_string(r.Event.Id) +
                               " " + r.Message);
        return messages;
    }
};

TEST(FireAndForgetHostTest, EmptyRegistryReturnsAtOnceAndSecondDisposalOnlyLogs) {
    Fixture f;
    f.host.WhenAllAsync({});
    f.host.DisposeAsync();
    EXPECT_TRUE(f.clock->events.empty());
    EXPECT_TRUE(f.logs->Records().empty());
    // The first disposal of an empty host is silent; a repeated one logs an error but does not
    // throw. Waiting after disposal does throw.
    f.host.DisposeAsync();
    EXPECT_EQ(f.Messages(), std::vector<std::string>{"Error 157300048 FireAndForgetHost already disposed"});
    EXPECT_EQ(f.logs->Records()[0].Scopes, std::vector<std::string>{"Disposing"});
    EXPECT_THROW(f.host.WhenAllAsync({}), apphost::ObjectDisposedError);
}

TEST(FireAndForgetHostTest, LingeringFinishedTasksArePolledWithPeriodicWarnings) {
    Fixture f;
    auto a = f.host.Register();
    auto b = f.host.Register();
    f.host.Complete(a);
    f.host.Complete(b);
    f.clock->onDelay = [&] {
        // Both tasks leave during the 18th delay: ten short, one long, five short, one long, one
        // short. With no task still running, the host only polls, so no "wait" entry is expected.
        if (f.clock->events.size() == 18) {
            f.host.Unregister(a);
            f.host.Unregister(b);
        }
    };
    f.host.WhenAllAsync({});
    std::vector<std::string> expected(10, "delay 10");
    expected.push_back("delay 100");
    expected.insert(expected.end(), 5, "delay 10");
    expected.push_back("delay 100");
    expected.push_back("delay 10");
    EXPECT_EQ(f.clock->events, expected);
    // Two warnings, as many as there are 100 ms delays; the 10 ms polls add none of their own.
    EXPECT_EQ(f.Messages(), std::vector<std::string>(2, "Warning 1409967187 There are 2 tasks cleaning up."));
    EXPECT_EQ(f.logs->Records()[0].Scopes, std::vector<std::string>{"WhenAll"});
}

TEST(FireAndForgetHostTest, ARunningTaskIsWatchedInRandomisedStepsWithPendingWarnings) {
    Fixture f;
    auto running = f.host.Register();
    auto lingering = f.host.Register();
    f.host.Complete(lingering);
    // 1 s plus the jitter, truncated to whole milliseconds.
    f.clock->jitters = {999'999ns, 499'999'900ns, 250ms};
    int waits = 0;
    f.clock->onWait = [&] {
        // The third step ends with nothing registered, so it is followed by neither a warning nor
        // a 50 ms delay.
        if (++waits == 3) {
            f.host.Unregister(running);
            f.host.Unregister(lingering);
        }
    };
    f.host.WhenAllAsync({});
    // For example, 1 s plus 499,999,900 ns is 1499.9999 ms and is passed as 1499; rounding would
    // give 1500.
    EXPECT_EQ(f.clock->events,
              (std::vector<std::string>{"wait 1000", "delay 50", "wait 1499", "delay 50", "wait 1250"}));
    // The finished but still registered task counts in the total, not as pending, hence 1/2.
    EXPECT_EQ(f.Messages(), std::vector<std::string>(2, "Warning 837972028 1/2 tasks still pending."));
}

TEST(FireAndForgetHostTest, CancellationDuringAWaitStepEndsTheWaitWithoutLogging) {
    Fixture f;
    f.host.Register();
    std::stop_source stop;
    // The stop arrives inside the step while the task is still registered, so the wait can end
    // only through cancellation.
    f.clock->onWait = [&] { stop.request_stop(); };
    EXPECT_THROW(f.host.WhenAllAsync(stop.get_token()), apphost::OperationCanceledError);
    EXPECT_TRUE(f.logs->Records().empty());
}

TEST(FireAndForgetHostTest, AnErrorInTheWaitStepIsLoggedAndTheWaitGoesOn) {
    class ThrowingClock final : public FireAndForgetClock {
      public:
        int calls = 0;
        // Must be set before the wait, as WaitUntil calls it without a check.
        std::function<void()> second;
        bool WaitUntil(std::condition_variable_any&, std::unique_lock<std::mutex>& lock,
                       const std::function<bool()>& done, std::chrono::milliseconds,
                       std::stop_token) override {
            // Thrown with the lock still held, before any wait. The host has to log it and call
            // again, or the task would never be unregistered.
            if (++calls == 1) throw std::runtime_error("timer broke");
            lock.unlock();
            second();
            lock.lock();
            return done();
        }
        void Delay(std::chrono::milliseconds, std::stop_token) override {}
    };
    auto logs = std::make_shared<logging::MemoryLoggerProvider>();
    auto clock = std::make_shared<ThrowingClock>();
    FireAndForgetHost host(logs->CreateLogger(kFireAndForgetHostCategory), clock);
    auto task = host.Register();
    clock->second = [&] { host.Unregister(task); };
    host.WhenAllAsync({});
    auto records = logs->Records();
    // Only the first record is fixed; further ones are allowed.
    ASSERT_GE(records.size(), 1u);
    EXPECT_EQ(records[0].Level, logging::LogLevel::Error);
    EXPECT_EQ(records[0].Message, "Fire-and-forget tasks failed.");
    EXPECT_NE(records[0].Error, nullptr);
}

// An exception from a background function is neither rethrown by WhenAllAsync nor logged. This
// host gets no clock argument and so uses its default.
TEST(FireAndForgetHostTest, FailedTasksCountAsCompletedAndAreNotReported) {
    auto logs = std::make_shared<logging::MemoryLoggerProvider>();
    FireAndForgetHost host(logs->CreateLogger(kFireAndForgetHostCategory));
    host.Run([] { throw std::runtime_error("background failure"); });
    host.Run([] {});
    host.WhenAllAsync({});
    EXPECT_EQ(host.Count(), 0u);
    host.Dispose();
    EXPECT_TRUE(logs->Records().empty());
}

TEST(FireAndForgetHostTest, DisposalWithTasksWarnsAndWaits) {
    Fixture f;
    auto task = f.host.Register();
    // Disposal has to reach a wait step for this to run; the task is gone when the step ends, so
    // no pending warning follows the disposal one.
    f.clock->onWait = [&] { f.host.Unregister(task); };
    f.host.DisposeAsync();
    EXPECT_EQ(f.Messages(), std::vector<std::string>{
                                "Warning 1588688775 FireAndForgetHost still has tasks during dispose."});
    EXPECT_EQ(f.host.Count(), 0u);
}

}  // namespace
}  // namespace kelvane::hosting
