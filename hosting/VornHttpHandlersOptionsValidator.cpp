/*
 * Walks the present option sets and collects every broken rule before answering, so one run
 * reports all problems at once. Validate passes each set down to ValidateSet, Member hands each
 * present strategy to its own function, and a Rules object made for each level turns member names
 * into full paths. All levels append to the same failure list, and an empty list at the end means
 * success. Nothing is changed in the options.
 */
#include "hosting/VornHttpHandlersOptionsValidator.h"

#include <limits>
#include <string_view>
#include <vector>

namespace kelvane::hosting {

namespace {

using Failures = std::vector<std::string>;

// Used as an upper bound it can never be exceeded by a 32-bit value, so those rules effectively
// test the lower bound alone.
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
const TimeSpan kZero{0};
// The limits are inclusive: a timeout of 10 ms passes and one of 9 ms fails.
const TimeSpan kTenMilliseconds = std::chrono::milliseconds(10);
const TimeSpan kHalfSecond = std::chrono::milliseconds(500);
const TimeSpan kOneDay = std::chrono::hours(24);

// One object's rules: display names are the object's path, ".", and the member.
class Rules {
  public:
    // Keeps a reference to the caller's list, so a Rules object must not outlive it.
    Rules(Failures& failures, std::string path) : failures_(failures), path_(std::move(path)) {}

    template <class T>
    void Required(std::string_view member, const T& present) {
        // The value need only be testable as a bool, which lets an optional and a plain flag
        // worked out by the caller both be passed.
        if (!present) failures_.push_back(apphost::ValidationMessages::Required(member, Display(member)));
    }
    void Range(std::string_view member, std::int32_t value, std::int32_t min, std::int32_t max) {
        if (value < min || value > max) Fail(member, std::to_string(min), std::to_string(max));
    }
    // The bounds come as text too, so that messages show "0" and "1"; std::to_string would turn
    // these doubles into "0.000000" and "1.000000".
    void Range(std::string_view member, double value, double min, double max, std::string_view minText,
               std::string_view maxText) {
        // Written as a negated "inside" test because every comparison with NaN is false: NaN fails
        // here, while a test such as value < min || value > max would let it through.
        if (!(value >= min && value <= max)) Fail(member, minText, maxText);
    }
    // An absent value passes, which is what makes a retry without MaxDelay valid. Plain TimeSpan
    // members convert to the optional and are then always checked.
    void Range(std::string_view member, const std::optional<TimeSpan>& value, TimeSpan min, TimeSpan max) {
        if (value && (*value < min || *value > max))
            Fail(member, text::FormatTimeSpan(min), text::FormatTimeSpan(max));
    }
    // Lets Member build the path for the next level down, for example
    // "VornHttpHandlersOptions.VornHttp" and "Retry" give
    // "VornHttpHandlersOptions.VornHttp.Retry".
    std::string Path(std::string_view member) const { return Display(member); }

  private:
    std::string Display(std::string_view member) const { return path_ + "." + std::string(member); }
    void Fail(std::string_view member, std::string_view min, std::string_view max) {
        failures_.push_back(apphost::ValidationMessages::Range(member, Display(member), min, max));
    }

    Failures& failures_;
    std::string path_;
};

void ValidateRateLimiter(Failures& failures, const std::string& path, const RateLimiterSettings& limiter) {
    Rules(failures, path).Required("DefaultRateLimiterOptions", limiter.DefaultRateLimiterOptions);
}

void ValidateTimeout(Failures& failures, const std::string& path, const TimeoutSettings& timeout) {
    Rules(failures, path).Range("Timeout", timeout.Timeout, kTenMilliseconds, kOneDay);
}

// At least one retry is demanded, so a count of 0 is reported; a Delay of zero is allowed.
void ValidateRetry(Failures& failures, const std::string& path, const RetrySettings& retry) {
    Rules rules(failures, path);
    rules.Range("MaxRetryAttempts", retry.MaxRetryAttempts, 1, kInt32Max);
    rules.Range("Delay", retry.Delay, kZero, kOneDay);
    rules.Range("MaxDelay", retry.MaxDelay, kZero, kOneDay);
    // The two callables are not bound from configuration, but code can assign them, so an empty
    // one is reported as missing.
    rules.Required("ShouldHandle", static_cast<bool>(retry.ShouldHandle));
    rules.Required("Randomizer", static_cast<bool>(retry.Randomizer));
}

void ValidateCircuitBreaker(Failures& failures, const std::string& path,
                            const CircuitBreakerSettings& breaker) {
    Rules rules(failures, path);
    rules.Range("FailureRatio", breaker.FailureRatio, 0.0, 1.0, "0", "1");
    // The lowest accepted throughput is 2; the default of 100 lies well inside the range.
    rules.Range("MinimumThroughput", breaker.MinimumThroughput, 2, kInt32Max);
    rules.Range("SamplingDuration", breaker.SamplingDuration, kHalfSecond, kOneDay);
    rules.Range("BreakDuration", breaker.BreakDuration, kHalfSecond, kOneDay);
    rules.Required("ShouldHandle", static_cast<bool>(breaker.ShouldHandle));
}

template <class T, class Validate>
void Member(Failures& failures, Rules& rules, std::string_view member, const std::optional<T>& value,
            Validate validate) {
    // An absent strategy gives exactly one failure, and its inner rules are skipped because there
    // is no value to read.
    rules.Required(member, value.has_value());
    if (value) validate(failures, rules.Path(member), *value);
}

// The order of these calls fixes the order of the messages, and the names must match the
// configuration keys for the paths to lead a reader to the right setting.
void ValidateSet(Failures& failures, const std::string& path, const ResilienceOptionSet& set) {
    Rules rules(failures, path);
    Member(failures, rules, "RateLimiter", set.RateLimiter, ValidateRateLimiter);
    Member(failures, rules, "TotalRequestTimeout", set.TotalRequestTimeout, ValidateTimeout);
    Member(failures, rules, "Retry", set.Retry, ValidateRetry);
    Member(failures, rules, "CircuitBreaker", set.CircuitBreaker, ValidateCircuitBreaker);
    Member(failures, rules, "AttemptTimeout", set.AttemptTimeout, ValidateTimeout);
}

}  // namespace

apphost::ValidateOptionsResult VornHttpHandlersOptionsValidator::Validate(
    const std::optional<std::string>& name, const VornHttpHandlersOptions& options) const {
    // A null name and an empty one are treated alike and fall back to the type's name.
    const std::string prefix = name && !name->empty() ? *name : "VornHttpHandlersOptions";
    Failures failures;
    // An absent set is valid and skipped, unlike an absent strategy within a present set, which is
    // a failure.
    if (options.Default) ValidateSet(failures, prefix + ".Default", *options.Default);
    if (options.VornGrpc) ValidateSet(failures, prefix + ".VornGrpc", *options.VornGrpc);
    if (options.VornHttp) ValidateSet(failures, prefix + ".VornHttp", *options.VornHttp);
    if (failures.empty()) return apphost::ValidateOptionsResult::Success();
    return apphost::ValidateOptionsResult::Fail(std::move(failures));
}

}  // namespace kelvane::hosting
