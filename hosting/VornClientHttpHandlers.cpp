/*
 * Turns the bound resilience settings into pipelines and wraps them around socket handlers. The
 * public constructors delegate to the last one, which builds all three chains at once; after that
 * the getters only hand out shared pointers. The Add helpers each translate one settings group
 * into a strategy, and BuildPipeline fixes their order. Dispose drops the set's references and
 * makes the getters throw.
 */
#include "hosting/VornClientHttpHandlers.h"

#include "core/Errors.h"
#include "hosting/HttpLoggingHandlers.h"
#include "hosting/VornHttpHandlerUtility.h"
#include "platform/apphost/Errors.h"
#include "platform/http/ResilienceHandler.h"
#include "platform/logging/LoggerFactory.h"

namespace kelvane::hosting {

namespace {

std::chrono::nanoseconds ToNanoseconds(TimeSpan span) {
    // Checked spans are at most a day; anything longer saturates instead of wrapping.
    constexpr auto kLimit = std::chrono::duration_cast<TimeSpan>(std::chrono::nanoseconds::max());
    if (span >= kLimit) return std::chrono::nanoseconds::max();
    if (span <= -kLimit) return std::chrono::nanoseconds::min();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(span);
}

// Returns a reference into the optional, so the settings must outlive its use; BuildPipeline keeps
// its set in a local for that reason. A missing group is reported under the argument name
// "options".
template <class T>
const T& Present(const std::optional<T>& settings) {
    if (!settings) throw core::ArgumentMissingError("options");
    return *settings;
}

void AddLimiter(http::ResiliencePipelineBuilder& builder,
                const std::optional<RateLimiterSettings>& settings) {
    const auto& limiter = Present(settings);
    // Presence is checked at two levels, since the limiter group can exist without its inner
    // options.
    const auto& limit = Present(limiter.DefaultRateLimiterOptions);
    builder.AddConcurrencyLimiter(
        {limiter.Name, {limit.PermitLimit, limit.QueueLimit, limit.QueueProcessingOrder}});
}

// Serves both the total and the attempt time-out, which differ only in the settings passed and in
// where BuildPipeline places them.
void AddTimeout(http::ResiliencePipelineBuilder& builder, const std::optional<TimeoutSettings>& settings) {
    const auto& timeout = Present(settings);
    builder.AddTimeout({timeout.Name, ToNanoseconds(timeout.Timeout)});
}

void AddRetry(http::ResiliencePipelineBuilder& builder, const std::optional<RetrySettings>& settings) {
    const auto& retry = Present(settings);
    http::RetryStrategyOptions options;
    options.Name = retry.Name;
    options.ShouldRetryAfterHeader = retry.ShouldRetryAfterHeader;
    options.MaxRetryAttempts = retry.MaxRetryAttempts;
    options.BackoffType = retry.BackoffType;
    options.UseJitter = retry.UseJitter;
    options.Delay = ToNanoseconds(retry.Delay);
    // Without a maximum the field keeps whatever RetryStrategyOptions starts with.
    if (retry.MaxDelay) options.MaxDelay = ToNanoseconds(*retry.MaxDelay);
    options.ShouldHandle = retry.ShouldHandle;
    options.Randomizer = retry.Randomizer;
    builder.AddRetry(options);
}

void AddCircuitBreaker(http::ResiliencePipelineBuilder& builder,
                       const std::optional<CircuitBreakerSettings>& settings) {
    const auto& breaker = Present(settings);
    http::CircuitBreakerStrategyOptions options;
    options.Name = breaker.Name;
    options.Breaker = {breaker.FailureRatio, breaker.MinimumThroughput,
                       ToNanoseconds(breaker.SamplingDuration), ToNanoseconds(breaker.BreakDuration)};
    // The control and the state provider are passed through as configured, so whoever put them in
    // the settings can reach this breaker.
    options.ManualControl = breaker.ManualControl;
    options.StateProvider = breaker.StateProvider;
    options.ShouldHandle = breaker.ShouldHandle;
    builder.AddCircuitBreaker(options);
}

}  // namespace

VornClientHttpHandlers::VornClientHttpHandlers(apphost::ServiceProvider& services)
    : VornClientHttpHandlers(services.GetRequiredService<logging::ILoggerFactory>()->CreateLogger(
                                 kVornClientHttpHandlersCategory),
                             *services.GetRequiredService<core::VornAppVersion>(),
                             *services.GetRequiredService<apphost::IOptions<VornHttpHandlersOptions>>(),
                             *services.GetRequiredService<apphost::IHostEnvironment>()) {}

VornClientHttpHandlers::VornClientHttpHandlers(std::shared_ptr<logging::ILogger> logger,
                                               const core::VornAppVersion&,
                                               apphost::IOptions<VornHttpHandlersOptions>& options,
                                               const apphost::IHostEnvironment&)
    : VornClientHttpHandlers(
          std::move(logger), options.Value(),
          [] { return std::shared_ptr<http::HttpMessageHandler>(VornHttpHandlerUtility::Create()); },
          http::TimeProvider::System()) {}

VornClientHttpHandlers::VornClientHttpHandlers(std::shared_ptr<logging::ILogger> logger,
                                               const VornHttpHandlersOptions& options,
                                               SocketHandlerFactory createSocketHandler,
                                               http::TimeProvider& time)
    : logger_(std::move(logger)),
      options_(options),
      createSocketHandler_(std::move(createSocketHandler)),
      time_(time) {
    // The chains are built in the body because the Create methods read logger_, options_,
    // createSocketHandler_ and time_, which must be initialised first. The clock is held by
    // reference and has to outlive this object. If any step throws, no set comes into being.
    default_ = CreateDefaultHandler();
    grpc_ = createSocketHandler_();
    http_ = CreateHandler(createSocketHandler_(), CreateVornHttpResiliencePipeline());
}

// Callers that already hold a chain keep it alive, as only this object's references go. A second
// call finds the pointers empty and changes nothing.
void VornClientHttpHandlers::Dispose() {
    disposed_ = true;
    default_.reset();
    grpc_.reset();
    http_.reset();
}

std::shared_ptr<http::HttpMessageHandler> VornClientHttpHandlers::Chain(
    const std::shared_ptr<http::HttpMessageHandler>& chain) const {
    // The flag is tested so that a caller gets an error after disposal rather than a null handler.
    if (disposed_) throw apphost::ObjectDisposedError("VornClientHttpHandlers");
    return chain;
}

std::shared_ptr<http::HttpMessageHandler> VornClientHttpHandlers::DefaultHandler() const {
    return Chain(default_);
}
std::shared_ptr<http::HttpMessageHandler> VornClientHttpHandlers::GrpcHandler() const {
    return Chain(grpc_);
}
std::shared_ptr<http::HttpMessageHandler> VornClientHttpHandlers::HttpHandler() const {
    return Chain(http_);
}

// Each call makes a new socket handler and a new pipeline and stores neither, so a direct call
// yields a chain separate from the one DefaultHandler returns.
std::shared_ptr<http::HttpMessageHandler> VornClientHttpHandlers::CreateDefaultHandler() const {
    return CreateHandler(createSocketHandler_(), CreateDefaultResiliencePipeline());
}

std::shared_ptr<http::ResiliencePipeline> VornClientHttpHandlers::CreateDefaultResiliencePipeline() const {
    // With false, the set's circuit breaker group is not even checked for presence, so leaving it
    // out does not raise an error here as it does for the pipeline below.
    return BuildPipeline(options_.Default, false);
}

std::shared_ptr<http::ResiliencePipeline> VornClientHttpHandlers::CreateVornHttpResiliencePipeline() const {
    return BuildPipeline(options_.VornHttp, true);
}

// The strategies from the outermost in; an absent set means one with all defaults.
std::shared_ptr<http::ResiliencePipeline> VornClientHttpHandlers::BuildPipeline(
    const std::optional<ResilienceOptionSet>& given, bool withCircuitBreaker) const {
    const ResilienceOptionSet set = given.value_or(ResilienceOptionSet{});
    http::ResiliencePipelineBuilder builder;
    builder.SetTimeProvider(time_);
    // The order decides what each strategy covers. The limiter and the total time-out surround the
    // retry, so one request passes them once however often it is tried. The breaker and the
    // attempt time-out lie inside it and apply to every try: with a total of 30 s and 10 s per
    // attempt, each try gets a fresh 10 s, but all of them and the waits between share the 30 s.
    AddLimiter(builder, set.RateLimiter);
    AddTimeout(builder, set.TotalRequestTimeout);
    AddRetry(builder, set.Retry);
    if (withCircuitBreaker) AddCircuitBreaker(builder, set.CircuitBreaker);
    AddTimeout(builder, set.AttemptTimeout);
    return builder.Build();
}

std::shared_ptr<http::HttpMessageHandler> VornClientHttpHandlers::CreateHandler(
    std::shared_ptr<http::HttpMessageHandler> socketHandler,
    std::shared_ptr<const http::ResiliencePipeline> pipeline) const {
    if (!logger_) throw core::ArgumentMissingError("logger");
    if (!logger_->IsEnabled(logging::LogLevel::Information))
        return std::make_shared<http::ResilienceHandler>(std::move(socketHandler), std::move(pipeline));
    // The chain is built from the socket outwards, each handler taking the one it wraps. Attempt
    // logging sits below resilience and so sees each try, while the scope handler sits above and
    // sees the request once: a request retried twice passes the first three times and the second
    // once.
    auto attempts = std::make_shared<AttemptLoggingHandler>(std::move(socketHandler), logger_, time_);
    auto resilience = std::make_shared<http::ResilienceHandler>(std::move(attempts), std::move(pipeline));
    return std::make_shared<RequestLoggingScopeHandler>(std::move(resilience), logger_, time_);
}

}  // namespace kelvane::hosting
