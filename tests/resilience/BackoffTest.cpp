#include "platform/http/Backoff.h"
#include "platform/http/TimeProvider.h"
#include "support/ManualTimeProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <thread>

namespace kelvane::http {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(BackoffTest, DelayPerTypeRetryCapAndJitter) {
    struct Case {
        const char* what;
        BackoffOptions options;
        int retry;
        double random;
        nanoseconds expected;
    };
    const auto constant = DelayBackoffType::Constant;
    const auto linear = DelayBackoffType::Linear;
    const auto exponential = DelayBackoffType::Exponential;
    // Exponential waits are base x factor^(retry-1): 100 ms x 1.5^2 = 225 ms. Spread covers 75 %
    // to 125 % of the wait, so 4 s becomes 3 s at random 0 and 5 s at random 1. The cap holds
    // before and after the spread: retry 10 is cut to 4 s, then spread down to 3 s, while 4 s
    // spread up to 5 s ends at 4.5 s.
    const Case cases[] = {
        {"constant stays", {constant, 2s, 2.0, {}, JitterKind::None}, 4, 0, 2s},
        {"linear grows by the base", {linear, 2s, 2.0, {}, JitterKind::None}, 3, 0, 6s},
        {"exponential first retry is the base", {exponential, 2s, 2.0, {}, JitterKind::None}, 1, 0, 2s},
        {"exponential doubles", {exponential, 2s, 2.0, {}, JitterKind::None}, 4, 0, 16s},
        {"exponential by another factor", {exponential, 100ms, 1.5, {}, JitterKind::None}, 3, 0, 225ms},
        {"retry 0 counts as the first", {linear, 2s, 2.0, {}, JitterKind::None}, 0, 0, 2s},
        {"cap", {exponential, 2s, 2.0, 5s, JitterKind::None}, 3, 0, 5s},
        {"cap of zero", {constant, 2s, 2.0, 0s, JitterKind::None}, 1, 0, 0s},
        {"spread low end", {constant, 4s, 2.0, {}, JitterKind::Spread}, 1, 0.0, 3s},
        {"spread high end", {constant, 4s, 2.0, {}, JitterKind::Spread}, 1, 1.0, 5s},
        {"spread middle", {linear, 2s, 2.0, {}, JitterKind::Spread}, 2, 0.5, 4s},
        {"spread stays below the cap", {constant, 4s, 2.0, 4500ms, JitterKind::Spread}, 1, 1.0, 4500ms},
        {"spread of a capped wait", {exponential, 2s, 2.0, 4s, JitterKind::Spread}, 10, 0.0, 3s},
        // min(0.1 s x 1.5^(n-1), 5 s) x random: uniform below the cap, not piled at it.
        {"full jitter of the capped wait", {exponential, 100ms, 1.5, 5s, JitterKind::Full}, 30, 0.5, 2500ms},
        {"full jitter low end", {exponential, 100ms, 1.5, 5s, JitterKind::Full}, 2, 0.0, 0s},
        {"full jitter", {exponential, 100ms, 1.5, 5s, JitterKind::Full}, 2, 0.5, 75ms},
        {"growth past any count saturates",
         {exponential, 2s, 2.0, {}, JitterKind::None},
         200,
         0,
         nanoseconds::max()},
        {"a negative base is no wait", {constant, -1s, 2.0, {}, JitterKind::None}, 1, 0, 0s},
    };
    for (const auto& c : cases) {
        double random = c.random;
        EXPECT_EQ(BackoffDelay(c.options, c.retry, [&] { return random; }), c.expected) << c.what;
    }
}

TEST(BackoffTest, RandomIsOnlyAskedForWithJitterAndTheDefaultSourceStaysInRange) {
    int calls = 0;
    RandomSource counting = [&] {
        ++calls;
        return 0.5;
    };
    BackoffDelay({DelayBackoffType::Exponential, 1s, 2.0, {}, JitterKind::None}, 3, counting);
    EXPECT_EQ(calls, 0);
    BackoffDelay({DelayBackoffType::Exponential, 1s, 2.0, {}, JitterKind::Full}, 3, counting);
    EXPECT_EQ(calls, 1);

    auto random = DefaultRandomSource();
    std::set<double> seen;
    for (int i = 0; i < 1000; ++i) {
        double r = random();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        seen.insert(r);
    }
    // Nearly all of the 1000 draws must differ, which a constant or coarse source fails, yet a
    // chance repeat is allowed.
    EXPECT_GT(seen.size(), 990u);
}

TEST(TimeProviderTest, SystemWaitsEndOnCancelAndTimersFireOnceUnlessDestroyed) {
    auto& time = TimeProvider::System();
    std::stop_source cancel;
    cancel.request_stop();
    EXPECT_FALSE(time.Delay(std::chrono::hours(1), cancel.get_token()));
    EXPECT_TRUE(time.Delay(0s, {}));

    std::stop_source later;
    std::thread canceller([&] { later.request_stop(); });
    EXPECT_FALSE(time.Delay(std::chrono::hours(24 * 365 * 200), later.get_token()));
    canceller.join();

    std::atomic<int> fired{0};
    // A promise, not std::latch: MinGW's atomic waits can miss their wake-up. The timer holds it,
    // so that it outlives the timer's own use of it.
    auto done = std::make_shared<std::promise<void>>();
    auto fires = done->get_future();
    auto cancelled = time.StartTimer(std::chrono::hours(1), [&] { fired += 100; });
    auto timer = time.StartTimer(1ms, [&fired, done] {
        ++fired;
        done->set_value();
    });
    fires.wait();
    cancelled.reset();
    EXPECT_EQ(fired.load(), 1);
}

TEST(TimeProviderTest, ManualClockRunsDueTimersInOrderAndStopsAWaitThatOneCancels) {
    testing::ManualTimeProvider time;
    std::vector<int> order;
    std::stop_source cancel;
    auto late = time.StartTimer(20s, [&] { order.push_back(20); });
    auto early = time.StartTimer(5s, [&] { order.push_back(5); });
    auto stop = time.StartTimer(10s, [&, source = cancel] {
        // The captured copy is const in this lambda, so request_stop is called on another copy;
        // all copies share the stop state of cancel.
        order.push_back(10);
        std::stop_source(source).request_stop();
    });
    auto dropped = time.StartTimer(7s, [&] { order.push_back(7); });
    dropped.reset();

    // The wait passes the timers at 5 s and 10 s; the second stops the token, so the clock halts
    // at 10 s. The next wait runs to 25 s and passes the one at 20 s.
    EXPECT_FALSE(time.Delay(60s, cancel.get_token()));
    EXPECT_EQ(time.Elapsed(), 10s);
    EXPECT_EQ(order, (std::vector<int>{5, 10}));
    EXPECT_TRUE(time.Delay(15s, {}));
    EXPECT_EQ(order, (std::vector<int>{5, 10, 20}));
    // Delays keeps the lengths asked for, not the time that passed: 60 s, though that wait ended
    // after 10 s.
    EXPECT_EQ(time.Delays(), (std::vector<TimeProvider::Duration>{60s, 15s}));
    EXPECT_EQ(time.UtcNow() - time.UtcNow(), std::chrono::system_clock::duration::zero());
}

}  // namespace
}  // namespace kelvane::http
