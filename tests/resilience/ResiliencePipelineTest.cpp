#include "platform/http/ResilienceHandler.h"
#include "platform/http/ResiliencePipeline.h"
#include "support/FakeSocketHandler.h"
#include "support/ManualTimeProvider.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelvane::http {
namespace {

using namespace std::chrono_literals;
using testing::FakeSocketHandler;
using testing::FakeReply;
using testing::ManualTimeProvider;
using Durations = std::vector<TimeProvider::Duration>;

FakeReply Status(int status, std::vector<std::pair<std::string, std::string>> headers = {}) {
    FakeReply reply;
    reply.Status = status;
    reply.Headers = std::move(headers);
    return reply;
}
FakeReply Failure(HttpErrorKind kind) {
    FakeReply reply;
    reply.Error = kind;
    return reply;
}
// The latency passes on the manual clock, so a time-out shorter than it cuts the attempt off.
FakeReply Slow(std::chrono::nanoseconds latency, int status = 200) {
    FakeReply reply;
    reply.Status = status;
    reply.Latency = latency;
    return reply;
}

// The number of retries and the base wait stay at their defaults, and the expected values below
// count on them: three retries and 2 s. The fixed random 0.5 is the middle of the jitter spread,
// which leaves a wait as it is.
RetryStrategyOptions Retry(DelayBackoffType type = DelayBackoffType::Constant, bool jitter = false) {
    RetryStrategyOptions options;
    options.Name = "retry";
    options.BackoffType = type;
    options.UseJitter = jitter;
    options.Randomizer = [] { return 0.5; };
    return options;
}

// A pipeline over a fake inner handler, both on one manual clock.
struct Rig {
    ManualTimeProvider time;
    std::shared_ptr<FakeSocketHandler> inner;
    std::shared_ptr<ResilienceHandler> handler;

    explicit Rig(std::vector<FakeReply> replies, const std::function<void(ResiliencePipelineBuilder&)>& add) {
        inner = std::make_shared<FakeSocketHandler>(time, std::move(replies));
        ResiliencePipelineBuilder builder;
        builder.SetTimeProvider(time);
        add(builder);
        handler = std::make_shared<ResilienceHandler>(inner, builder.Build());
    }

    HttpResponse Get(std::stop_token cancel = {}) {
        HttpRequest request;
        request.Uri = "https://portal.test/apps";
        return handler->Send(std::move(request), std::move(cancel));
    }
    // Counts what reached the inner handler; a request refused by a strategy does not show here.
    std::size_t Attempts() const { return inner->Attempts().size(); }
};

TEST(RetryTest, DelaysPerBackoffTypeJitterAndCap) {
    struct Case {
        const char* what;
        DelayBackoffType type;
        bool jitter;
        double random;
        std::optional<std::chrono::nanoseconds> maxDelay;
        Durations delays;
    };
    // The only reply is 503, so every row makes one attempt and three retries, with three waits
    // between them. Jitter covers 75 % to 125 %: exponential 2, 4, 8 s becomes 1.5, 3, 6 s at
    // random 0 and 2.5, 5, 10 s at random 1. In the last row linear 2, 4, 6 s is spread upwards
    // and cut at 4.5 s, so only the first wait, 2.5 s, stays below the cap.
    const Case cases[] = {
        {"constant", DelayBackoffType::Constant, false, 0, {}, {2s, 2s, 2s}},
        {"linear", DelayBackoffType::Linear, false, 0, {}, {2s, 4s, 6s}},
        {"exponential", DelayBackoffType::Exponential, false, 0, {}, {2s, 4s, 8s}},
        {"exponential capped", DelayBackoffType::Exponential, false, 0, 5s, {2s, 4s, 5s}},
        {"jitter low end", DelayBackoffType::Exponential, true, 0.0, {}, {1500ms, 3s, 6s}},
        {"jitter high end", DelayBackoffType::Exponential, true, 1.0, {}, {2500ms, 5s, 10s}},
        {"jitter never passes the cap",
         DelayBackoffType::Linear,
         true,
         1.0,
         4500ms,
         {2500ms, 4500ms, 4500ms}},
    };
    for (const auto& c : cases) {
        Rig rig({Status(503)}, [&](ResiliencePipelineBuilder& b) {
            auto options = Retry(c.type, c.jitter);
            options.Randomizer = [r = c.random] { return r; };
            options.MaxDelay = c.maxDelay;
            b.AddRetry(options);
        });
        // The last answer is returned as it is once the retries are spent.
        EXPECT_EQ(rig.Get().Head.StatusCode, 503) << c.what;
        EXPECT_EQ(rig.Attempts(), 4u) << c.what;
        EXPECT_EQ(rig.time.Delays(), c.delays) << c.what;
        // Each failed attempt was aborted before the wait.
        for (std::size_t i = 0; i + 1 < rig.Attempts(); ++i)
            EXPECT_TRUE(rig.inner->Attempts()[i].Aborted) << c.what;
    }
}

TEST(RetryTest, RetriesTransientOutcomesOnly) {
    struct Case {
        const char* what;
        FakeReply first;
        std::size_t attempts;
    };
    // The second scripted reply is 200, so a count of 2 means the first outcome was retried, and 1
    // that it went straight to the caller.
    const Case cases[] = {
        {"500", Status(500), 2},
        {"503", Status(503), 2},
        {"408", Status(408), 2},
        {"429", Status(429), 2},
        {"refused connection", Failure(HttpErrorKind::ConnectFailed), 2},
        {"name not resolved", Failure(HttpErrorKind::NameResolution), 2},
        {"connection lost", Failure(HttpErrorKind::ConnectionLost), 2},
        {"transport time-out", Failure(HttpErrorKind::Timeout), 2},
        {"200", Status(200), 1},
        {"404", Status(404), 1},
        {"401", Status(401), 1},
        {"untrusted certificate", Failure(HttpErrorKind::SecureConnection), 1},
        {"broken protocol", Failure(HttpErrorKind::Protocol), 1},
    };
    for (const auto& c : cases) {
        Rig rig({c.first, Status(200)}, [](ResiliencePipelineBuilder& b) { b.AddRetry(Retry()); });
        // A failure that is not retried is thrown. It is caught here so that the attempt count is
        // still checked and the remaining rows still run.
        try {
            rig.Get();
        } catch (const HttpRequestError&) {
            EXPECT_EQ(c.attempts, 1u) << c.what << ": a retried failure should have come back 200";
        }
        EXPECT_EQ(rig.Attempts(), c.attempts) << c.what;
    }
}

TEST(RetryTest, RetryAfterSetsTheWaitUnlessTurnedOffAndStaysUnderTheCap) {
    ManualTimeProvider clock;  // its UTC start is the rigs' too
    auto at = [&](std::chrono::seconds later) {
        std::time_t t = std::chrono::system_clock::to_time_t(clock.UtcNow() + later);
        std::tm tm{};
#ifdef _WIN32
        // The Windows function takes the result first, the POSIX one takes it last.
        gmtime_s(&tm, &t);
#else
        gmtime_r(&t, &tm);
#endif
        char text[64];
        // Month and day names come from the C locale, which a program starts in, and are the
        // English ones the header needs.
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        return std::string(text);
    };
    struct Case {
        const char* what;
        std::string header;
        bool honour;
        std::optional<std::chrono::nanoseconds> maxDelay;
        std::chrono::nanoseconds wait;
    };
    // The ordinary wait here is a constant 2 s, so a row that expects 2 s shows that the header
    // was not used: it was turned off, unreadable or negative. A past date still counts and means
    // no wait. Dates carry whole seconds, so the exact 90 s also relies on the clock starting on a
    // whole second.
    const Case cases[] = {
        {"seconds", "7", true, {}, 7s},       {"zero seconds", "0", true, {}, 0s},
        {"date", at(90s), true, {}, 90s},     {"date in the past", at(-90s), true, {}, 0s},
        {"capped", "600", true, 20s, 20s},    {"turned off", "7", false, {}, 2s},
        {"not a wait", "soon", true, {}, 2s}, {"negative", "-5", true, {}, 2s},
    };
    for (const auto& c : cases) {
        Rig rig({Status(429, {{"Retry-After", c.header}}), Status(200)}, [&](ResiliencePipelineBuilder& b) {
            auto options = Retry();
            options.ShouldRetryAfterHeader = c.honour;
            options.MaxDelay = c.maxDelay;
            b.AddRetry(options);
        });
        EXPECT_EQ(rig.Get().Head.StatusCode, 200) << c.what;
        EXPECT_EQ(rig.time.Delays(), Durations{c.wait}) << c.what;
    }
}

TEST(RetryTest, ParsesRetryAfterForms) {
    auto now = std::chrono::system_clock::from_time_t(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
    EXPECT_EQ(ParseRetryAfter("Sun, 06 Nov 1994 08:49:37 GMT", now), 0s);
    EXPECT_EQ(ParseRetryAfter("Sun, 06 Nov 1994 08:50:07 GMT", now), 30s);
    EXPECT_EQ(ParseRetryAfter("Mon, 07 Nov 1994 08:49:37 GMT", now), std::chrono::hours(24));
    EXPECT_EQ(ParseRetryAfter(" 120 ", now), 120s);
    // The number is too large for a 64-bit count; the wait saturates instead of wrapping round or
    // being rejected.
    EXPECT_EQ(ParseRetryAfter("99999999999999999999999", now), std::chrono::nanoseconds::max());
    // These give no value rather than zero, because zero would mean an immediate retry. Refused
    // are a fraction, a plus sign, a zone other than GMT, the dashed date form, a 32nd day and an
    // unknown month.
    for (const char* bad :
         {"", "1.5", "+3", "Sun, 06 Nov 1994 08:49:37 UTC", "Sunday, 06-Nov-94 08:49:37 GMT",
          "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nox 1994 08:49:37 GMT"})
        EXPECT_EQ(ParseRetryAfter(bad, now), std::nullopt) << bad;
}

TEST(TimeoutTest, AttemptTimeOutIsRetriedAndTheTotalEndsEverything) {
    // Each attempt would take 15 s; every attempt is cut at 10 s and retried after 2 s.
    Rig attempts({Slow(15s), Slow(15s), Slow(1s)}, [](ResiliencePipelineBuilder& b) {
        // The retry wraps the time-out, so each attempt gets a fresh 10 s. The other way round,
        // one limit would cover all attempts and the waits between them.
        b.AddRetry(Retry());
        b.AddTimeout({"attempt", 10s});
    });
    EXPECT_EQ(attempts.Get().Head.StatusCode, 200);
    EXPECT_EQ(attempts.Attempts(), 3u);
    EXPECT_EQ(attempts.time.Elapsed(), 10s + 2s + 10s + 2s + 1s);
    // The last attempt ended after 1 s of its 10 s, so its timer has to be dropped and not left to
    // fire later.
    EXPECT_EQ(attempts.time.PendingTimers(), 0u);

    // The total limit cuts the retries short and names its own strategy.
    Rig total({Slow(15s)}, [](ResiliencePipelineBuilder& b) {
        b.AddTimeout({"total", 30s});
        b.AddRetry(Retry());
        b.AddTimeout({"attempt", 10s});
    });
    try {
        total.Get();
        FAIL() << "expected a time-out";
    } catch (const TimeoutRejectedError& e) {
        // The third attempt starts at 24 s and could run until 34 s under its own limit, so the
        // total is reached first and has to be the one named.
        EXPECT_EQ(e.StrategyName(), "total");
        EXPECT_EQ(e.Kind(), HttpErrorKind::Timeout);
        EXPECT_STREQ(e.what(), "The request timed out: 'total' allows 00:00:30.");
    }
    EXPECT_EQ(total.time.Elapsed(), 30s);
    EXPECT_EQ(total.Attempts(), 3u);  // 0-10, 12-22, 24-30

    // When the retries run out first, the last attempt's time-out is the error.
    Rig spent({Slow(15s)}, [](ResiliencePipelineBuilder& b) {
        auto retry = Retry();
        // Two attempts, at 0-10 s and 12-22 s. No total limit is set, so the error can only come
        // from the attempt's own time-out.
        retry.MaxRetryAttempts = 1;
        b.AddRetry(retry);
        b.AddTimeout({"attempt", 10s});
    });
    try {
        spent.Get();
        FAIL() << "expected a time-out";
    } catch (const TimeoutRejectedError& e) {
        EXPECT_EQ(e.StrategyName(), "attempt");
    }
}

TEST(TimeoutTest, TheCallersCancellationStaysACancellationAndStopsRetrying) {
    Rig rig({Status(503)}, [](ResiliencePipelineBuilder& b) {
        b.AddTimeout({"total", 30s});
        b.AddRetry(Retry());
    });
    std::stop_source cancel;
    // The first attempt gets 503 at 0 s and the second at 2 s. The stop at 3 s falls into the
    // second wait, which would have lasted until 4 s, hence two attempts and 3 s on the clock.
    auto stopper = rig.time.StartTimer(3s, [source = cancel] { std::stop_source(source).request_stop(); });
    try {
        rig.Get(cancel.get_token());
        FAIL() << "expected a cancellation";
    } catch (const TimeoutRejectedError&) {
        FAIL() << "a cancellation is no time-out";
    } catch (const HttpRequestError& e) {
        EXPECT_EQ(e.Kind(), HttpErrorKind::Canceled);
    }
    EXPECT_EQ(rig.Attempts(), 2u);
    EXPECT_EQ(rig.time.Elapsed(), 3s);
}

TEST(TimeoutTest, TheCallersTokenStillReachesTheBodyAfterTheTimeOutsAreDone) {
    ManualTimeProvider time;
    FakeReply reply;
    reply.Body = "0123456789";
    auto inner = std::make_shared<FakeSocketHandler>(time, std::vector<FakeReply>{reply});
    ResiliencePipelineBuilder builder;
    builder.SetTimeProvider(time).AddTimeout({"total", 30s}).AddTimeout({"attempt", 10s});
    ResilienceHandler handler(inner, builder.Build());
    std::stop_source cancel;
    HttpRequest request;
    request.Uri = "https://portal.test/";
    auto exchange = handler.Start(request, cancel.get_token());
    EXPECT_EQ(exchange->ReadHead().StatusCode, 200);
    time.Advance(std::chrono::hours(1));  // far past both limits: they no longer apply
    char buffer[4];
    EXPECT_EQ(exchange->ReadBody(buffer, sizeof buffer), 4u);
    cancel.request_stop();
    EXPECT_THROW(exchange->ReadBody(buffer, sizeof buffer), HttpRequestError);
}

// The circuit opens once the 30 s window holds at least 4 outcomes and half or more of them
// failed, and stays open for 5 s. Each call makes new handle objects. Copies of the options share
// them, so a test can read and steer the circuit inside the pipeline through its own copy.
CircuitBreakerStrategyOptions Breaker() {
    CircuitBreakerStrategyOptions options;
    options.Name = "breaker";
    options.Breaker.FailureRatio = 0.5;
    options.Breaker.MinimumThroughput = 4;
    options.Breaker.SamplingDuration = 30s;
    options.Breaker.BreakDuration = 5s;
    options.StateProvider = std::make_shared<CircuitBreakerStateProvider>();
    options.ManualControl = std::make_shared<CircuitBreakerManualControl>();
    return options;
}

TEST(CircuitBreakerTest, OpensAtTheRatioRefusesForTheBreakThenOneTrialClosesOrReopensIt) {
    auto options = Breaker();
    auto state = options.StateProvider;
    Rig rig({Status(200), Status(500), Status(200), Status(500), /* trial: */ Status(500),
             /* trial: */ Status(200)},
            [&](ResiliencePipelineBuilder& b) { b.AddCircuitBreaker(options); });
    EXPECT_EQ(rig.Get().Head.StatusCode, 200);
    EXPECT_EQ(rig.Get().Head.StatusCode, 500);
    EXPECT_EQ(rig.Get().Head.StatusCode, 200);
    EXPECT_EQ(state->CircuitState(), CircuitState::Closed);  // 1 failure in 3: below the throughput
    EXPECT_EQ(rig.Get().Head.StatusCode, 500);               // 2 in 4: opens
    EXPECT_EQ(state->CircuitState(), CircuitState::Open);
    try {
        rig.Get();
        FAIL() << "an open circuit sends nothing";
    } catch (const BrokenCircuitError& e) {
        EXPECT_EQ(e.StrategyName(), "breaker");
        EXPECT_FALSE(e.Isolated());
    }
    // The refused request used up no scripted reply, so the two trial replies are still to come.
    EXPECT_EQ(rig.Attempts(), 4u);

    // Time alone turns an open circuit half-open; the state shows it before a request arrives.
    rig.time.Advance(5s);
    EXPECT_EQ(state->CircuitState(), CircuitState::HalfOpen);
    EXPECT_EQ(rig.Get().Head.StatusCode, 500);  // the trial fails: open again
    EXPECT_EQ(state->CircuitState(), CircuitState::Open);
    // A failed trial starts a full new break: after 4 s requests are still refused, and 1 s more
    // lets the next trial through.
    rig.time.Advance(4s);
    EXPECT_THROW(rig.Get(), BrokenCircuitError);
    rig.time.Advance(1s);
    EXPECT_EQ(rig.Get().Head.StatusCode, 200);  // the trial succeeds: closed
    EXPECT_EQ(state->CircuitState(), CircuitState::Closed);
    EXPECT_EQ(rig.Attempts(), 6u);
}

TEST(CircuitBreakerTest, OldOutcomesLeaveTheWindowAndOnlyOneTrialPasses) {
    ManualTimeProvider time;
    // In order: failure ratio, minimum number of outcomes, sampling window and break.
    CircuitBreakerSettings settings{0.5, 4, 30s, 5s};
    auto breaker = CircuitBreaker::Create(settings, time);
    bool isolated = false;
    // TryAdmit hands out a pass on which the outcome is reported, or null when the circuit
    // refuses. All three outcomes here are failures, but that is one short of the minimum of 4.
    for (int i = 0; i < 3; ++i) breaker->TryAdmit(isolated)->Failure();
    time.Advance(31s);  // those three are out of the window now
    // If the old three still counted, this would be the fourth failure and would open the circuit.
    // It counts as the first instead, and the three after the check bring the window to 4 of 4.
    breaker->TryAdmit(isolated)->Failure();
    EXPECT_EQ(breaker->State(), CircuitState::Closed);
    for (int i = 0; i < 3; ++i) breaker->TryAdmit(isolated)->Failure();
    EXPECT_EQ(breaker->State(), CircuitState::Open);

    time.Advance(5s);
    auto trial = breaker->TryAdmit(isolated);
    ASSERT_NE(trial, nullptr);
    EXPECT_EQ(breaker->TryAdmit(isolated), nullptr);  // a second request waits for the trial's verdict
    trial.reset();                                    // a trial dropped unreported makes room for another
    auto second = breaker->TryAdmit(isolated);
    ASSERT_NE(second, nullptr);
    second->Success();
    EXPECT_EQ(breaker->State(), CircuitState::Closed);
}

TEST(CircuitBreakerTest, ManualControlHoldsTheCircuitOpenUntilClosedByHand) {
    auto options = Breaker();
    Rig rig({Status(200)}, [&](ResiliencePipelineBuilder& b) { b.AddCircuitBreaker(options); });
    options.ManualControl->Isolate();
    EXPECT_EQ(options.StateProvider->CircuitState(), CircuitState::Isolated);
    // Far longer than the 5 s break: an isolated circuit does not become half-open with time.
    rig.time.Advance(std::chrono::hours(1));
    try {
        rig.Get();
        FAIL() << "an isolated circuit sends nothing";
    } catch (const BrokenCircuitError& e) {
        EXPECT_TRUE(e.Isolated());
    }
    options.ManualControl->Close();
    EXPECT_EQ(rig.Get().Head.StatusCode, 200);

    // A circuit made while its handle is isolated starts isolated; an unattached reader says Closed.
    auto control = std::make_shared<CircuitBreakerManualControl>();
    control->Isolate();
    auto later = Breaker();
    later.ManualControl = control;
    Rig held({Status(200)}, [&](ResiliencePipelineBuilder& b) { b.AddCircuitBreaker(later); });
    EXPECT_EQ(later.StateProvider->CircuitState(), CircuitState::Isolated);
    EXPECT_EQ(CircuitBreakerStateProvider().CircuitState(), CircuitState::Closed);
}

TEST(CircuitBreakerTest, RetriesAroundTheBreakerStopAtTheOpenCircuit) {
    auto options = Breaker();
    // Two failed attempts are enough to open the circuit. The third try is refused, and that
    // refusal is not retried although one retry is left, so the caller gets the breaker's error
    // and not the last 503.
    options.Breaker.MinimumThroughput = 2;
    Rig rig({Status(503)}, [&](ResiliencePipelineBuilder& b) {
        b.AddRetry(Retry());
        b.AddCircuitBreaker(options);
    });
    EXPECT_THROW(rig.Get(), BrokenCircuitError);
    EXPECT_EQ(rig.Attempts(), 2u);
}

// Callers of one limiter on threads of their own; each notes its id when admitted, minus its id when
// turned away.
struct Waiters {
    explicit Waiters(const ConcurrencyLimiterOptions& options) : limiter(ConcurrencyLimiter::Create(options)) {}

    std::shared_ptr<ConcurrencyLimiter> limiter;
    std::mutex mutex;
    // Written under the mutex; the tests read it only after joining the threads that write to it.
    std::vector<int> admitted;

    std::jthread Wait(int id) {
        return std::jthread([this, id] {
            // The permit is declared before the lock and so released after it, once the id has
            // been noted. With a single permit the next waiter is admitted only then, which makes
            // the list show the true order of admission.
            auto permit = limiter->Acquire({});
            std::lock_guard lock(mutex);
            admitted.push_back(permit ? id : -id);
        });
    }
    // Starting a thread does not say when it reaches Acquire, so the tests wait here before the
    // next step to fix the order of arrival. It spins until the count is exactly n and does not
    // return if that never happens.
    void UntilQueued(int n) const {
        while (limiter->QueuedCount() != n) std::this_thread::yield();
    }
};

TEST(ConcurrencyLimiterTest, OldestFirstAdmitsInArrivalOrderAndTurnsANewcomerAwayWhenTheQueueIsFull) {
    // One permit and two places in the queue. The permit is taken below, so both waiters have to
    // queue.
    Waiters waiters({1, 2, QueueProcessingOrder::OldestFirst});
    auto held = waiters.limiter->Acquire({});
    ASSERT_NE(held, nullptr);
    auto one = waiters.Wait(1);
    waiters.UntilQueued(1);
    auto two = waiters.Wait(2);
    waiters.UntilQueued(2);
    // With the queue full the call returns null at once; if it blocked, the permit held by this
    // same thread would never be released.
    EXPECT_EQ(waiters.limiter->Acquire({}), nullptr);
    // The permit goes to waiter 1, whose thread passes it on to waiter 2 when it ends.
    held.reset();
    one.join();
    two.join();
    EXPECT_EQ(waiters.admitted, (std::vector<int>{1, 2}));
    EXPECT_EQ(waiters.limiter->AvailablePermits(), 1);
}

TEST(ConcurrencyLimiterTest, NewestFirstGivesThePermitToTheLatestWaiterAndEvictsTheOldest) {
    Waiters waiters({1, 2, QueueProcessingOrder::NewestFirst});
    auto held = waiters.limiter->Acquire({});
    auto one = waiters.Wait(1);
    waiters.UntilQueued(1);
    auto two = waiters.Wait(2);
    waiters.UntilQueued(2);
    auto three = waiters.Wait(3);  // the queue is full: waiter 1 gives way
    one.join();
    // The queue holds 2 both before and after the newcomer, so the count alone proves nothing.
    // Once waiter 1 has been joined, waiter 3 must have arrived, and this makes sure it is queued
    // before the permit is released; otherwise waiter 2 could get it first.
    waiters.UntilQueued(2);
    held.reset();
    two.join();
    three.join();
    // Waiter 1 was turned away, then 3 as the newest got the permit, and 2 came last.
    EXPECT_EQ(waiters.admitted, (std::vector<int>{-1, 3, 2}));
    EXPECT_EQ(waiters.limiter->AvailablePermits(), 1);
}

TEST(ConcurrencyLimiterTest, AWaiterLeavesTheQueueWhenCancelled) {
    auto limiter = ConcurrencyLimiter::Create({1, 1, QueueProcessingOrder::OldestFirst});
    auto held = limiter->Acquire({});
    std::stop_source cancel;
    std::jthread waiter([&] { EXPECT_THROW(limiter->Acquire(cancel.get_token()), HttpRequestError); });
    while (limiter->QueuedCount() != 1) std::this_thread::yield();
    // Sent only once the waiter is in the queue, so that the stop ends a real wait and not a call
    // still to come.
    cancel.request_stop();
    waiter.join();
    EXPECT_EQ(limiter->QueuedCount(), 0);
    // If the cancelled waiter had kept its place, the released permit could go to it and none
    // would be available.
    held.reset();
    EXPECT_EQ(limiter->AvailablePermits(), 1);
}

TEST(ConcurrencyLimiterTest, ThePermitIsHeldUntilTheResponseIsDoneWith) {
    Rig rig({Status(200)}, [](ResiliencePipelineBuilder& b) {
        // One permit and no queue: a second request is refused at once and does not wait.
        b.AddConcurrencyLimiter({"limiter", {1, 0}});
    });
    HttpRequest request;
    request.Uri = "https://portal.test/";
    auto first = rig.handler->Start(request);
    first->ReadHead();
    // Start does not throw here; the refusal comes out of ReadHead, which is why only that call is
    // in the try block.
    auto second = rig.handler->Start(request);
    try {
        second->ReadHead();
        FAIL() << "the only permit is taken";
    } catch (const RateLimiterRejectedError& e) {
        EXPECT_EQ(e.StrategyName(), "limiter");
    }
    // Dropping the exchange gives the permit back, though only the head of its response was read.
    first.reset();
    EXPECT_EQ(rig.handler->Start(request)->ReadHead().StatusCode, 200);
}

TEST(ResilienceHandlerTest, ABufferedBodyIsSentWholeOnEveryAttempt) {
    Rig rig({Status(503), Status(503), Status(201)},
            [](ResiliencePipelineBuilder& b) { b.AddRetry(Retry()); });
    HttpRequest request;
    request.Method = "POST";
    request.Uri = "https://portal.test/upload";
    request.BodyKind = HttpBodyKind::Buffered;
    request.Content = "payload";
    request.Headers.Add("Content-Type", "text/plain");
    EXPECT_EQ(rig.handler->Send(request).Head.StatusCode, 201);
    ASSERT_EQ(rig.Attempts(), 3u);
    // The content must be kept for the later attempts; if the first one had taken it away, the
    // second and third would show an empty body.
    for (const auto& attempt : rig.inner->Attempts()) {
        EXPECT_EQ(attempt.Request.Content, "payload");
        EXPECT_EQ(attempt.Request.Headers.Get("Content-Type"), "text/plain");
    }
}

TEST(ResilienceHandlerTest, AStreamedBodyGetsOneAttemptUnderTheLimiterAndTimeOuts) {
    auto streamed = [] {
        HttpRequest request;
        request.Method = "POST";
        request.Uri = "https://portal.test/upload";
        request.BodyKind = HttpBodyKind::Streamed;
        return request;
    };
    // The limiter is outermost, so its permit covers the whole exchange. The same four strategies
    // serve both parts of this test; only the replies differ.
    auto add = [](ResiliencePipelineBuilder& b) {
        b.AddConcurrencyLimiter({"limiter", {1, 0}});
        b.AddTimeout({"total", 30s});
        b.AddRetry(Retry());
        b.AddTimeout({"attempt", 10s});
    };
    // A transient answer is handed back, not retried: the body cannot be sent again.
    Rig once({Status(503), Status(200)}, add);
    // The body is handed over in pieces and ended with Complete. The 200 scripted second would
    // turn up only if a retry took place.
    auto exchange = once.handler->Start(streamed());
    EXPECT_TRUE(exchange->Write("part one,"));
    EXPECT_TRUE(exchange->Write("part two"));
    EXPECT_TRUE(exchange->Complete());
    EXPECT_EQ(exchange->ReadHead().StatusCode, 503);
    ASSERT_EQ(once.Attempts(), 1u);
    EXPECT_EQ(once.inner->Attempts()[0].StreamedBody, "part one,part two");
    // The permit is held by the live exchange.
    EXPECT_THROW(once.handler->Start(streamed())->Write("x"), RateLimiterRejectedError);
    exchange.reset();
    // Still one: the refused exchange never reached the inner handler, and closing the first one
    // starts nothing new.
    EXPECT_EQ(once.Attempts(), 1u);

    // The attempt time-out ends a slow answer and the exchange stays failed.
    Rig slow({Slow(15s)}, add);
    auto late = slow.handler->Start(streamed());
    late->Complete();
    try {
        late->ReadHead();
        FAIL() << "expected a time-out";
    } catch (const TimeoutRejectedError& e) {
        EXPECT_EQ(e.StrategyName(), "attempt");
    }
    EXPECT_THROW(late->ReadHead(), TimeoutRejectedError);
    // The second ReadHead repeated the stored failure: no time was added, neither a retry wait nor
    // another attempt.
    EXPECT_EQ(slow.time.Elapsed(), 10s);
    EXPECT_TRUE(slow.inner->Attempts()[0].Aborted);
    late.reset();
    // The failure freed the permit.
    EXPECT_NO_THROW(slow.handler->Start(streamed())->Write("x"));
}

TEST(ResiliencePipelineBuilderTest, RefusesSettingsTheStrategiesCannotRunWith) {
    // The builder is never built here, so the exception has to come from the call that adds the
    // strategy, before any request is made.
    auto refuses = [](const std::function<void(ResiliencePipelineBuilder&)>& add) {
        ResiliencePipelineBuilder builder;
        EXPECT_THROW(add(builder), std::invalid_argument);
    };
    refuses([](auto& b) { b.AddConcurrencyLimiter({"l", {0, 0}}); });
    refuses([](auto& b) { b.AddConcurrencyLimiter({"l", {1, -1}}); });
    // A cast can carry any number into an enum, so values outside the named ones are checked for
    // as well; the 7 given as a backoff type below is the same case.
    refuses([](auto& b) { b.AddConcurrencyLimiter({"l", {1, 0, static_cast<QueueProcessingOrder>(2)}}); });
    refuses([](auto& b) { b.AddTimeout({"t", 0s}); });
    refuses([](auto& b) {
        auto retry = Retry();
        retry.BackoffType = static_cast<DelayBackoffType>(7);
        b.AddRetry(retry);
    });
    refuses([](auto& b) {
        auto retry = Retry();
        // An empty ShouldHandle could not decide which outcomes to retry.
        retry.ShouldHandle = nullptr;
        b.AddRetry(retry);
    });
    refuses([](auto& b) {
        auto breaker = Breaker();
        // The ratio is failures divided by outcomes and cannot pass 1, so a breaker set to 1.5
        // would never open.
        breaker.Breaker.FailureRatio = 1.5;
        b.AddCircuitBreaker(breaker);
    });
    refuses([](auto& b) {
        auto breaker = Breaker();
        breaker.Breaker.BreakDuration = 0s;
        b.AddCircuitBreaker(breaker);
    });
}

}  // namespace
}  // namespace kelvane::http
