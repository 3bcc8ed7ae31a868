/*
 * Nests an HTTP attempt inside a list of strategies: Run goes one index deeper through each
 * strategy's Execute until it reaches the attempt, and the result or error travels back out the
 * same way. The cancellation token goes inward, and the time-out swaps it for its own. On the way
 * out Leave judges the outcome and may replace the error before the next strategy outward sees it.
 * After a success the base Execute moves its pass into the result's Holds, so permits and
 * cancellation links outlast the call. EnterOnce walks the same strategies in a flat loop, and the
 * builder checks settings early but creates the strategies in Build.
 */
#include "platform/http/ResiliencePipeline.h"

#include "platform/text/Ascii.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace kelvane::http {

namespace {

using std::chrono::nanoseconds;

// The error must not be null, since rethrowing a null exception_ptr is undefined;
// BreakerPass::Leave tests for that first. Catching the base by reference also covers errors
// derived from HttpRequestError.
bool IsCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpRequestError& e) {
        return e.Kind() == HttpErrorKind::Canceled;
    } catch (...) {
        return false;
    }
}

HttpRequestError CanceledWhileWaiting() {
    return HttpRequestError(HttpErrorKind::Canceled,
                            "The request was canceled while it waited to be retried.");
}

// Passes the token on and judges nothing.
class PlainPass final : public ResilienceStrategy::Pass {
  public:
    explicit PlainPass(std::stop_token token) : token_(std::move(token)) {}
    std::stop_token Token() const override { return token_; }
    void Leave(std::exception_ptr&, const HttpResponseHead*) override {}

  private:
    std::stop_token token_;
};

class LimiterPass final : public ResilienceStrategy::Pass {
  public:
    LimiterPass(std::stop_token token, std::unique_ptr<ConcurrencyLimiter::Permit> permit)
        : token_(std::move(token)), permit_(std::move(permit)) {}
    std::stop_token Token() const override { return token_; }
    // Nothing is given back here: the permit goes with the pass, which after a success lives on in
    // the result's Holds, so the permit also covers reading the body.
    void Leave(std::exception_ptr&, const HttpResponseHead*) override {}

  private:
    std::stop_token token_;
    std::unique_ptr<ConcurrencyLimiter::Permit> permit_;
};

class ConcurrencyLimiterStrategy final : public ResilienceStrategy {
  public:
    explicit ConcurrencyLimiterStrategy(const RateLimiterStrategyOptions& options)
        : ResilienceStrategy(options.Name), limiter_(ConcurrencyLimiter::Create(options.Limiter)) {}

    std::unique_ptr<Pass> Enter(std::stop_token cancel) override {
        auto permit = limiter_->Acquire(cancel);
        if (!permit) throw RateLimiterRejectedError(Name());
        return std::make_unique<LimiterPass>(std::move(cancel), std::move(permit));
    }

  private:
    std::shared_ptr<ConcurrencyLimiter> limiter_;
};

// A token that stops when its parent does or when the timer runs out, whichever comes first; the
// parent's link lives as long as the pass, so that a caller's cancellation still reaches an exchange
// that outlives the time-out.
class TimeoutPass final : public ResilienceStrategy::Pass {
  public:
    TimeoutPass(TimeProvider& time, const std::string& name, nanoseconds timeout, std::stop_token parent)
        : name_(name), timeout_(timeout), parent_(parent), shared_(std::make_shared<Shared>()) {
        // shared_ must exist by now, because stop_callback runs its callback at once when the
        // parent has already stopped. The link leaves state alone, so a caller's cancellation is
        // not taken for a time-out.
        link_.emplace(parent_, Stopper{shared_});
        // The callback captures the shared state and not this, so it does not depend on the pass
        // being alive. The exchange on state lets either the timer or Leave win, not both.
        timer_ = time.StartTimer(timeout, [shared = shared_] {
            int armed = kArmed;
            if (shared->state.compare_exchange_strong(armed, kFired)) shared->source.request_stop();
        });
    }

    std::stop_token Token() const override { return shared_->source.get_token(); }

    // Disarming keeps the time-out off the body: the exchange goes on using this token after the
    // head has arrived, and a timer still armed could stop it mid-read. If the timer won, error is
    // set even when the inner part succeeded, so a head that arrives just after the limit still
    // ends in TimeoutRejectedError.
    void Leave(std::exception_ptr& error, const HttpResponseHead*) override {
        timer_.reset();
        int armed = kArmed;
        bool fired = !shared_->state.compare_exchange_strong(armed, kDisarmed);
        // A caller's cancellation stays a cancellation even when the time ran out at the same moment.
        if (fired && !parent_.stop_requested())
            error = std::make_exception_ptr(TimeoutRejectedError(name_, timeout_));
    }

  private:
    // state leaves kArmed at most once, for kFired or kDisarmed, and does not come back.
    static constexpr int kArmed = 0, kFired = 1, kDisarmed = 2;
    struct Shared {
        std::stop_source source;
        std::atomic<int> state{kArmed};
    };
    struct Stopper {
        std::shared_ptr<Shared> shared;
        void operator()() const { shared->source.request_stop(); }
    };

    std::string name_;
    nanoseconds timeout_;
    std::stop_token parent_;
    std::shared_ptr<Shared> shared_;
    std::optional<std::stop_callback<Stopper>> link_;
    std::unique_ptr<TimeProvider::Timer> timer_;
};

class TimeoutStrategy final : public ResilienceStrategy {
  public:
    TimeoutStrategy(const TimeoutStrategyOptions& options, TimeProvider& time)
        : ResilienceStrategy(options.Name), timeout_(options.Timeout), time_(time) {}

    // The clock starts here, so the place in the pipeline decides what it covers: outside a retry
    // one timer spans all attempts and waits, inside it each attempt gets a new one.
    std::unique_ptr<Pass> Enter(std::stop_token cancel) override {
        return std::make_unique<TimeoutPass>(time_, Name(), timeout_, std::move(cancel));
    }

  private:
    nanoseconds timeout_;
    // Held by reference, so the provider given to the builder must outlive the pipeline.
    TimeProvider& time_;
};

class RetryStrategy final : public ResilienceStrategy {
  public:
    RetryStrategy(const RetryStrategyOptions& options, TimeProvider& time)
        : ResilienceStrategy(options.Name), options_(options), time_(time) {}

    std::unique_ptr<Pass> Enter(std::stop_token cancel) override {
        // Execute is overridden below and makes no pass; this one serves EnterOnce, where the
        // retry only hands the token on.
        return std::make_unique<PlainPass>(std::move(cancel));
    }

    ResilienceResult Execute(const ResilienceCallback& next, std::stop_token cancel) override {
        // With MaxRetryAttempts of 3 the attempts run at retry 1, 2, 3 and 4; at 4 the test 4 > 3
        // ends the loop. Zero means a single attempt. Each call of next enters the inner
        // strategies anew.
        for (int retry = 1;; ++retry) {
            ResilienceResult result;
            std::exception_ptr error;
            try {
                result = next(cancel);
            } catch (...) {
                error = std::current_exception();
            }
            const HttpResponseHead* response = error ? nullptr : result.Response;
            bool handled = options_.ShouldHandle(HttpOutcome{response, error});
            // The last outcome is handed back as it stands, so a 503 left after the final retry is
            // returned, not raised. Testing the token here avoids starting a wait for a caller who
            // has already canceled.
            if (!handled || retry > options_.MaxRetryAttempts || cancel.stop_requested()) {
                if (error) std::rethrow_exception(error);
                return result;
            }
            // Worked out before result is cleared, because response points into the exchange that
            // result owns.
            auto wait = Wait(retry, response);
            result = {};  // the failed attempt ends before the wait
            if (!time_.Delay(wait, cancel)) throw CanceledWhileWaiting();
        }
    }

  private:
    // A readable Retry-After replaces the back-off, jitter included, and is cut only by MaxDelay:
    // 120 with a MaxDelay of 30 s waits 30 s. An error has no response and so takes the back-off,
    // as does a missing or unreadable header.
    nanoseconds Wait(int retry, const HttpResponseHead* response) const {
        if (options_.ShouldRetryAfterHeader && response) {
            if (auto header = response->Headers.Get("Retry-After")) {
                if (auto asked = ParseRetryAfter(*header, time_.UtcNow()))
                    return options_.MaxDelay ? std::min(*asked, *options_.MaxDelay) : *asked;
            }
        }
        BackoffOptions backoff{options_.BackoffType, options_.Delay, 2.0, options_.MaxDelay,
                               options_.UseJitter ? JitterKind::Spread : JitterKind::None};
        return BackoffDelay(backoff, retry, options_.Randomizer);
    }

    RetryStrategyOptions options_;
    TimeProvider& time_;
};

class BreakerPass final : public ResilienceStrategy::Pass {
  public:
    BreakerPass(std::stop_token token, std::unique_ptr<CircuitBreaker::Ticket> ticket,
                const OutcomeClassifier& shouldHandle)
        : token_(std::move(token)), ticket_(std::move(ticket)), shouldHandle_(shouldHandle) {}
    std::stop_token Token() const override { return token_; }
    // The classifier is asked first, so one that handles cancellations gets them counted as
    // failures. What it lets pass counts as a success, be it a 404 or an error other than a
    // cancellation.
    void Leave(std::exception_ptr& error, const HttpResponseHead* response) override {
        if (shouldHandle_(HttpOutcome{response, error}))
            ticket_->Failure();
        else if (!error || !IsCancellation(error))
            ticket_->Success();
        // A cancelled request tells nothing about the server: the ticket lapses unreported.
    }

  private:
    std::stop_token token_;
    std::unique_ptr<CircuitBreaker::Ticket> ticket_;
    // Refers to the strategy's own classifier, so the strategy must still be alive when Leave
    // runs.
    const OutcomeClassifier& shouldHandle_;
};

class CircuitBreakerStrategy final : public ResilienceStrategy {
  public:
    CircuitBreakerStrategy(const CircuitBreakerStrategyOptions& options, TimeProvider& time)
        : ResilienceStrategy(options.Name),
          shouldHandle_(options.ShouldHandle),
          breaker_(CircuitBreaker::Create(options.Breaker, time)) {
        if (options.ManualControl) options.ManualControl->Attach(breaker_);
        if (options.StateProvider) options.StateProvider->Attach(breaker_);
    }

    std::unique_ptr<Pass> Enter(std::stop_token cancel) override {
        bool isolated = false;
        auto ticket = breaker_->TryAdmit(isolated);
        if (!ticket) throw BrokenCircuitError(Name(), isolated);
        return std::make_unique<BreakerPass>(std::move(cancel), std::move(ticket), shouldHandle_);
    }

  private:
    OutcomeClassifier shouldHandle_;
    std::shared_ptr<CircuitBreaker> breaker_;
};

std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view text) {
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
    static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The length is tested first, so the fixed positions after it can be read without running past
    // the end.
    if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text[25] != ' ' || text.substr(26) != "GMT")
        return std::nullopt;
    bool dayKnown = false;
    for (auto day : kDays) dayKnown = dayKnown || text.substr(0, 3) == day;
    int month = -1;
    for (int i = 0; i < 12; ++i)
        if (text.substr(8, 3) == kMonths[i]) month = i;
    // The whole field must be used up: from_chars skips no spaces and stops at the first character
    // that does not fit, so " 6" fails at once and "6x" ends too early.
    auto number = [&](std::size_t at, std::size_t length, int& value) {
        auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + length, value);
        return ec == std::errc() && end == text.data() + at + length;
    };
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!dayKnown || month < 0 || !number(5, 2, day) || !number(12, 4, year) || !number(17, 2, hour) ||
        !number(20, 2, minute) || !number(23, 2, second))
        return std::nullopt;
    // Second 60 is let through for a leap second; the sum below turns 23:59:60 into the next
    // midnight.
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // Days from the civil date, so that no time-zone function is involved.
    int y = year - (month < 2 ? 1 : 0);
    // Years run from March here, so a leap day comes last in its year, and January and February
    // belong to the year before. An era is 400 such years, or 146097 days.
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int mp = (month + 10) % 12;  // March first
    int doy = (153 * mp + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 6 November 1994: era 4, yoe 394, mp 8, doy 250 and doe 144155 give 9075 days since 1970;
    // with 08:49:37 that is 784111777 seconds.
    long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    auto since = std::chrono::seconds(days * 86400 + hour * 3600 + minute * 60 + second);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

}  // namespace

// An error decides alone; the response counts only without one, and an outcome with neither is no
// failure.
bool IsTransientHttpFailure(const HttpOutcome& outcome) {
    if (outcome.Error) {
        try {
            std::rethrow_exception(outcome.Error);
        } catch (const HttpRequestError& e) {
            switch (e.Kind()) {
                case HttpErrorKind::NameResolution:
                case HttpErrorKind::ConnectFailed:
                case HttpErrorKind::ConnectionLost:
                case HttpErrorKind::Timeout:
                    return true;
                default:
                    return false;
            }
        } catch (...) {
            return false;
        }
    }
    if (!outcome.Response) return false;
    int status = outcome.Response->StatusCode;
    return status == 408 || status == 429 || status >= 500;
}

std::optional<nanoseconds> ParseRetryAfter(std::string_view value,
                                           std::chrono::system_clock::time_point now) {
    value = text::TrimAscii(value);
    // Digits alone mean seconds, so "120" gives 120 s, while "-5", "1.5" or an empty value falls
    // through to the date parser and yields nothing.
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos) {
        long long seconds = 0;
        // The limit is tested before the conversion to nanoseconds, which multiplies unchecked:
        // with 64-bit ticks 9223372036 seconds still fit, and 9223372037 becomes the maximum.
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // More seconds than a wait can count is as good as forever.
        if (ec == std::errc::result_out_of_range || seconds > nanoseconds::max().count() / 1'000'000'000)
            return nanoseconds::max();
        if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
        return std::chrono::seconds(seconds);
    }
    auto date = ParseHttpDate(value);
    if (!date) return std::nullopt;
    if (*date <= now) return nanoseconds::zero();
    return std::chrono::duration_cast<nanoseconds>(*date - now);
}

ResilienceResult ResilienceStrategy::Execute(const ResilienceCallback& next, std::stop_token cancel) {
    // Stands outside the try, so a refusal goes straight to the caller with no Leave for a pass
    // that never came to be.
    std::shared_ptr<Pass> pass = Enter(std::move(cancel));
    ResilienceResult result;
    std::exception_ptr error;
    try {
        result = next(pass->Token());
    } catch (...) {
        error = std::current_exception();
    }
    // Leave may set error after a success, which is why error is tested again below and not dealt
    // with in the catch.
    pass->Leave(error, error ? nullptr : result.Response);
    if (error) {
        result = {};
        std::rethrow_exception(error);
    }
    result.Holds.push_back(std::move(pass));
    return result;
}

ResilienceResult ResiliencePipeline::Execute(const ResilienceCallback& attempt,
                                             std::stop_token cancel) const {
    return Run(0, attempt, std::move(cancel));
}

// With three strategies the calls nest from Run(0) to Run(3), which calls the attempt. The lambda
// captures index and attempt by reference, so a strategy may use next only until its Execute
// returns.
ResilienceResult ResiliencePipeline::Run(std::size_t index, const ResilienceCallback& attempt,
                                         std::stop_token cancel) const {
    if (index == strategies_.size()) return attempt(std::move(cancel));
    return strategies_[index]->Execute(
        [&](std::stop_token token) { return Run(index + 1, attempt, std::move(token)); }, std::move(cancel));
}

std::unique_ptr<ResiliencePipeline::SinglePass> ResiliencePipeline::EnterOnce(std::stop_token cancel) const {
    auto single = std::make_unique<SinglePass>();
    single->token_ = std::move(cancel);
    // Each strategy is entered under the token of the one before, so an outer stop reaches
    // everything inside. If one refuses, the passes already entered are destroyed with single and
    // get no Leave.
    for (const auto& strategy : strategies_) {
        single->passes_.push_back(strategy->Enter(single->token_));
        single->token_ = single->passes_.back()->Token();
    }
    return single;
}

void ResiliencePipeline::SinglePass::Leave(std::exception_ptr& error, const HttpResponseHead* response) {
    // The exchange in ResilienceHandler calls again if a Write fails after the head has arrived;
    // the passes must not judge one request twice.
    if (left_) return;
    left_ = true;
    // error is tested anew for each pass: once an inner time-out sets it, the strategies further
    // out no longer see the response.
    for (auto pass = passes_.rbegin(); pass != passes_.rend(); ++pass)
        (*pass)->Leave(error, error ? nullptr : response);
}

ResiliencePipelineBuilder& ResiliencePipelineBuilder::SetTimeProvider(TimeProvider& time) {
    time_ = &time;
    return *this;
}

ResiliencePipelineBuilder& ResiliencePipelineBuilder::AddConcurrencyLimiter(
    const RateLimiterStrategyOptions& options) {
    ConcurrencyLimiter::Create(options.Limiter);  // refuses bad limits now, not at Build
    makers_.push_back(
        [options](TimeProvider&) { return std::make_shared<ConcurrencyLimiterStrategy>(options); });
    return *this;
}

ResiliencePipelineBuilder& ResiliencePipelineBuilder::AddTimeout(const TimeoutStrategyOptions& options) {
    if (options.Timeout <= nanoseconds::zero())
        throw std::invalid_argument("The time-out '" + options.Name + "' must be longer than zero.");
    makers_.push_back(
        [options](TimeProvider& time) { return std::make_shared<TimeoutStrategy>(options, time); });
    return *this;
}

ResiliencePipelineBuilder& ResiliencePipelineBuilder::AddRetry(const RetryStrategyOptions& options) {
    if (options.MaxRetryAttempts < 0)
        throw std::invalid_argument("The retry '" + options.Name +
                                    "' must have MaxRetryAttempts of 0 or more.");
    // A cast can put a number outside the named values into an enum, so the three are checked one
    // by one.
    if (options.BackoffType != DelayBackoffType::Constant &&
        options.BackoffType != DelayBackoffType::Linear &&
        options.BackoffType != DelayBackoffType::Exponential)
        throw std::invalid_argument("The retry '" + options.Name + "' has BackoffType " +
                                    std::to_string(static_cast<int>(options.BackoffType)) +
                                    ", which is not defined.");
    if (options.Delay < nanoseconds::zero() || (options.MaxDelay && *options.MaxDelay < nanoseconds::zero()))
        throw std::invalid_argument("The retry '" + options.Name + "' must not have a negative delay.");
    if (!options.ShouldHandle || !options.Randomizer)
        throw std::invalid_argument("The retry '" + options.Name + "' needs ShouldHandle and Randomizer.");
    makers_.push_back(
        [options](TimeProvider& time) { return std::make_shared<RetryStrategy>(options, time); });
    return *this;
}

ResiliencePipelineBuilder& ResiliencePipelineBuilder::AddCircuitBreaker(
    const CircuitBreakerStrategyOptions& options) {
    // An empty std::function would otherwise throw only when first called, in the middle of a
    // request.
    if (!options.ShouldHandle)
        throw std::invalid_argument("The circuit breaker '" + options.Name + "' needs ShouldHandle.");
    // Takes options.Breaker alone, so ManualControl and StateProvider are not attached to this
    // trial breaker; the strategy's constructor does that at Build.
    CircuitBreaker::Create(options.Breaker, TimeProvider::System());  // refuses bad settings now
    makers_.push_back(
        [options](TimeProvider& time) { return std::make_shared<CircuitBreakerStrategy>(options, time); });
    return *this;
}

std::shared_ptr<ResiliencePipeline> ResiliencePipelineBuilder::Build() const {
    std::vector<std::shared_ptr<ResilienceStrategy>> strategies;
    // The provider is read here, so SetTimeProvider may come before or after the Adds. Each Build
    // makes new strategy objects from the copied options, but ManualControl and StateProvider are
    // pointers and stay shared between them.
    for (const auto& make : makers_) strategies.push_back(make(*time_));
    return std::make_shared<ResiliencePipeline>(std::move(strategies));
}

}  // namespace kelvane::http
