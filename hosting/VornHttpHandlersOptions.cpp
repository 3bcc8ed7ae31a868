/*
 * Copies the resilience section of the configuration onto the options structs, level by level:
 * options, set, strategy, value. BindObject does the descent; it decides whether a nested object
 * is touched at all and creates an absent one before passing it to that object's own Bind
 * function. Values that are not configured keep what the struct held before, so the struct
 * defaults act as the base layer. Binding only converts text; a value that converts but is out of
 * range is stored as it is.
 */
#include "hosting/VornHttpHandlersOptions.h"

#include "platform/apphost/ConfigurationBinder.h"
#include "platform/text/Ascii.h"

#include <functional>
#include <string_view>

namespace kelvane::hosting {

namespace {

using apphost::ConfigurationSection;

// A member name in any letter case, or any integer value.
template <class Enum, std::size_t N>
std::optional<Enum> ParseEnum(std::string_view value, const std::string_view (&names)[N]) {
    auto trimmed = text::TrimAscii(value);
    // The position in the list becomes the enum value, so the names must stand in the enum's
    // numeric order, starting at 0: " linear " is trimmed, matches index 1 of kBackoffTypeNames
    // and gives the value 1.
    for (std::size_t i = 0; i < N; ++i)
        if (text::EqualsIgnoreCase(trimmed, names[i])) return static_cast<Enum>(i);
    // The number is not compared with the names, so "7" yields an enum value that has no name
    // here.
    if (auto number = apphost::ParseInt32(value)) return static_cast<Enum>(*number);
    return std::nullopt;
}

// ParseEnum relies on the order of these two lists; a new name must go at the index equal to its
// enum value.
constexpr std::string_view kQueueProcessingOrderNames[] = {"OldestFirst", "NewestFirst"};
constexpr std::string_view kBackoffTypeNames[] = {"Constant", "Linear", "Exponential"};

void BindTimeSpan(const ConfigurationSection& section, std::string_view key, TimeSpan& target) {
    apphost::BindValue<TimeSpan>(section, key, target, text::ParseTimeSpan, "TimeSpan");
}

// An object member: bound only when its section has child keys, made with its defaults if absent.
template <class T>
void BindObject(const ConfigurationSection& parent, std::string_view key, std::optional<T>& target,
                const std::function<void(const ConfigurationSection&, T&)>& bind, const T& fresh = T{}) {
    // A section that is missing, null or a plain text has no child keys and is ignored. Nothing
    // here resets the target, so configuration can change a nested object but cannot remove it.
    auto section = parent.GetSection(key);
    if (!section.HasChildren()) return;
    // An object that is already there is kept and overlaid, so only the configured keys change.
    if (!target) target = fresh;
    bind(section, *target);
}

void BindLimit(const ConfigurationSection& section, ConcurrencyLimitSettings& limit) {
    apphost::BindInt32(section, "PermitLimit", limit.PermitLimit);
    apphost::BindValue<http::QueueProcessingOrder>(
        section, "QueueProcessingOrder", limit.QueueProcessingOrder,
        [](std::string_view v) {
            return ParseEnum<http::QueueProcessingOrder>(v, kQueueProcessingOrderNames);
        },
        "QueueProcessingOrder");
    apphost::BindInt32(section, "QueueLimit", limit.QueueLimit);
}

void BindRateLimiter(const ConfigurationSection& section, RateLimiterSettings& limiter) {
    apphost::BindString(section, "Name", limiter.Name);
    // No explicit default is passed, so an absent object starts from the struct's own initial
    // values, a permit limit of 1000 among them.
    BindObject<ConcurrencyLimitSettings>(section, "DefaultRateLimiterOptions",
                                         limiter.DefaultRateLimiterOptions, BindLimit);
}

void BindTimeout(const ConfigurationSection& section, TimeoutSettings& timeout) {
    apphost::BindString(section, "Name", timeout.Name);
    BindTimeSpan(section, "Timeout", timeout.Timeout);
}

void BindRetry(const ConfigurationSection& section, RetrySettings& retry) {
    apphost::BindString(section, "Name", retry.Name);
    apphost::BindBoolean(section, "ShouldRetryAfterHeader", retry.ShouldRetryAfterHeader);
    apphost::BindInt32(section, "MaxRetryAttempts", retry.MaxRetryAttempts);
    apphost::BindValue<http::DelayBackoffType>(
        section, "BackoffType", retry.BackoffType,
        [](std::string_view v) { return ParseEnum<http::DelayBackoffType>(v, kBackoffTypeNames); },
        "DelayBackoffType");
    apphost::BindBoolean(section, "UseJitter", retry.UseJitter);
    BindTimeSpan(section, "Delay", retry.Delay);
    // MaxDelay is the one optional value here, so it needs three outcomes: a key with a null value
    // removes the cap, a convertible value sets it, and anything missing or empty leaves it alone.
    auto maxDelay = section.GetSection("MaxDelay");
    if (maxDelay.HasKey() && !maxDelay.Value()) {
        retry.MaxDelay.reset();  // a null value: no cap
    } else {
        // The value is parsed into a local and copied only when BindValue reports that it bound
        // something; otherwise a missing key would turn "no cap" into a cap of zero.
        TimeSpan cap{};
        if (BindValue<TimeSpan>(section, "MaxDelay", cap, text::ParseTimeSpan, "TimeSpan"))
            retry.MaxDelay = cap;
    }
}

void BindCircuitBreaker(const ConfigurationSection& section, CircuitBreakerSettings& breaker) {
    apphost::BindString(section, "Name", breaker.Name);
    apphost::BindDouble(section, "FailureRatio", breaker.FailureRatio);
    apphost::BindInt32(section, "MinimumThroughput", breaker.MinimumThroughput);
    BindTimeSpan(section, "SamplingDuration", breaker.SamplingDuration);
    BindTimeSpan(section, "BreakDuration", breaker.BreakDuration);
    // The handles have no settings of their own: any key below them asks for one.
    if (section.GetSection("ManualControl").HasChildren() && !breaker.ManualControl)
        breaker.ManualControl = std::make_shared<http::CircuitBreakerManualControl>();
    // An existing handle is kept, since other holders of the pointer would lose their link to the
    // breaker if it were replaced.
    if (section.GetSection("StateProvider").HasChildren() && !breaker.StateProvider)
        breaker.StateProvider = std::make_shared<http::CircuitBreakerStateProvider>();
}

// Binds one set. The two timeouts share a struct that has no name or duration of its own, so their
// defaults must be passed in.
void BindSet(const ConfigurationSection& section, ResilienceOptionSet& set) {
    // Without this source an absent timeout that is given only a Name would start at a duration of
    // zero; with it AttemptTimeout starts at 10 s and TotalRequestTimeout at 30 s.
    const ResilienceOptionSet defaults;
    BindObject<RateLimiterSettings>(section, "RateLimiter", set.RateLimiter, BindRateLimiter);
    BindObject<TimeoutSettings>(section, "TotalRequestTimeout", set.TotalRequestTimeout, BindTimeout,
                                *defaults.TotalRequestTimeout);
    BindObject<RetrySettings>(section, "Retry", set.Retry, BindRetry);
    BindObject<CircuitBreakerSettings>(section, "CircuitBreaker", set.CircuitBreaker, BindCircuitBreaker);
    BindObject<TimeoutSettings>(section, "AttemptTimeout", set.AttemptTimeout, BindTimeout,
                                *defaults.AttemptTimeout);
}

}  // namespace

void BindVornHttpHandlersOptions(const ConfigurationSection& resilience, VornHttpHandlersOptions& options) {
    if (!resilience.Exists()) return;
    // Each set starts from the built-in defaults and not from "Default": configuring only
    // VornHttp:Retry:Delay creates a VornHttp set with all five strategies, where just that delay
    // differs, whatever the "Default" set says.
    BindObject<ResilienceOptionSet>(resilience, "Default", options.Default, BindSet);
    BindObject<ResilienceOptionSet>(resilience, "VornGrpc", options.VornGrpc, BindSet);
    BindObject<ResilienceOptionSet>(resilience, "VornHttp", options.VornHttp, BindSet);
}

}  // namespace kelvane::hosting
