/*
 * Assembles an application from layered settings and a service container, then runs its hosted
 * services under a time limit. The builder's constructor loads the host settings first, because
 * the content root and environment name they yield decide which JSON files are added; Build then
 * loads the application settings and hands the finished container to a Host. StartAsync stores the
 * hosted services it resolves, and StopAsync walks that same list backwards, so a stop before a
 * start stops nothing. Both use one runner that gives each service its turn before it rethrows the
 * first error.
 */
#include "platform/apphost/Host.h"

#include "platform/apphost/ConfigurationBinder.h"
#include "platform/apphost/ConfigurationSources.h"
#include "platform/apphost/JsonConfiguration.h"
#include "platform/logging/EventLogLoggerProvider.h"
#include "platform/os/PathText.h"
#include "platform/os/ProgramDirectory.h"

#include <condition_variable>
#include <filesystem>
#include <future>
#include <thread>

namespace kelvane::apphost {

namespace {

// Triggers its token when the outer token is triggered or the time-out runs out.
class DeadlineToken {
  public:
    // If outer is already triggered, its callback runs inside this constructor, so Token() is
    // triggered from the outset. Without a timeout no thread is started.
    DeadlineToken(std::stop_token outer, std::optional<std::chrono::milliseconds> timeout)
        : outerCallback_(outer, [this] { source_.request_stop(); }) {
        if (timeout) {
            timer_ = std::jthread([this, limit = *timeout](std::stop_token stop) {
                std::mutex mutex;
                std::condition_variable_any cv;
                std::unique_lock lock(mutex);
                // The predicate is constantly false, so wait_for returns false both when the limit
                // passes and when the timer is told to stop; the second test tells them apart, so
                // destroying the object early does not trigger the token.
                if (!cv.wait_for(lock, stop, limit, [] { return false; }) && !stop.stop_requested())
                    source_.request_stop();
            });
        }
    }
    std::stop_token Token() const { return source_.get_token(); }

  private:
    // The order of these members matters: source_ must exist before the callback or the timer can
    // use it, and timer_, destroyed first, stops and joins its thread while source_ is still
    // alive.
    std::stop_source source_;
    std::stop_callback<std::function<void()>> outerCallback_;
    std::jthread timer_;
};

// Runs action on each service and keeps going after a failure. "First" error means first in list
// order, even in the concurrent case, where futures are collected in that order whatever finishes
// first. Later errors are dropped.
template <class Action>
void RunAll(const std::vector<std::shared_ptr<IHostedService>>& services, bool concurrently, Action action) {
    std::exception_ptr failure;
    if (concurrently) {
        std::vector<std::future<void>> running;
        for (const auto& service : services)
            running.push_back(std::async(std::launch::async, [&action, service] { action(*service); }));
        // The tasks hold action by reference, so all of them must finish before this function
        // returns.
        for (auto& r : running) {
            try {
                r.get();
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
    } else {
        for (const auto& service : services) {
            try {
                action(*service);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
}

bool IEquals(std::string_view a, std::string_view b) {
    return KeyEquals(a, b);
}

// Reads a host setting with the given parser; a value of the wrong form is a conversion error.
template <class T>
std::optional<T> HostSetting(const ConfigurationRoot& host, std::string_view key,
                             std::optional<T> (*parse)(std::string_view), std::string_view typeName) {
    auto value = host.Get(key);
    // An empty value counts as not set and leaves the option's default in place instead of failing
    // the parse.
    if (!value || value->empty()) return std::nullopt;
    auto parsed = parse(*value);
    if (!parsed) ThrowConversionError(*value, key, typeName);
    return parsed;
}

// Only settings that are present overwrite an option. Seconds convert to the milliseconds of
// HostOptions: "5" for shutdownTimeoutSeconds gives 5000 ms in place of 30000.
void ConfigureHostOptionsFromHostSettings(HostOptions& options, const ConfigurationRoot& host) {
    if (auto v = HostSetting<bool>(host, "servicesStartConcurrently", ParseBoolean, "Boolean"))
        options.ServicesStartConcurrently = *v;
    if (auto v = HostSetting<bool>(host, "servicesStopConcurrently", ParseBoolean, "Boolean"))
        options.ServicesStopConcurrently = *v;
    if (auto v = HostSetting<std::int32_t>(host, "startupTimeoutSeconds", ParseInt32, "Int32"))
        options.StartupTimeout = std::chrono::seconds(*v);
    if (auto v = HostSetting<std::int32_t>(host, "shutdownTimeoutSeconds", ParseInt32, "Int32"))
        options.ShutdownTimeout = std::chrono::seconds(*v);
}

// Appends one rule per child after the rules already in options. "Default" becomes a rule without
// a category; another key is used as the category itself. A child without a value is skipped,
// while an unknown level name raises a conversion error.
void ConfigureLoggingRules(logging::LoggerFilterOptions& options, const ConfigurationRoot& configuration) {
    for (const auto& child : configuration.GetSection("Logging:LogLevel").GetChildren()) {
        auto value = child.Value();
        if (!value) continue;
        auto level = logging::ParseLogLevel(*value);
        if (!level) ThrowConversionError(*value, child.Path(), "LogLevel");
        std::string key = child.Key();
        if (IEquals(key, "Default"))
            options.Rules.push_back({std::nullopt, *level});
        else
            options.Rules.push_back({key, *level});
    }
}

// "/srv/app//" becomes "/srv/app", and the size check keeps a lone "/" from becoming empty.
std::string TrimTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

bool IHostEnvironment::IsEnvironment(std::string_view name) const {
    return IEquals(EnvironmentName(), name);
}

Host::Host(std::unique_ptr<ServiceProvider> services) : services_(std::move(services)) {}

Host::~Host() {
    try {
        Dispose();
    } catch (...) {
        // Call Dispose() to see disposal errors.
    }
}

void Host::StartAsync(std::stop_token token) {
    const HostOptions& options = services_->GetRequiredService<IOptions<HostOptions>>()->Value();
    // The clock starts before the validations, so the time they take counts against
    // StartupTimeout, although they are not given the token.
    DeadlineToken deadline(token, options.StartupTimeout);
    for (auto& validation : services_->GetServices<StartupValidation>())
        if (validation->Validate) validation->Validate(*services_);
    // Stored before any service starts, so StopAsync also reaches services whose start failed or
    // was skipped. A validation that throws leaves the list as it was.
    hostedServices_ = services_->GetServices<IHostedService>();
    auto startToken = deadline.Token();
    RunAll(hostedServices_, options.ServicesStartConcurrently, [&](IHostedService& service) {
        // In a sequential start, once the deadline has passed the remaining services are not
        // started; each records a cancellation, but an earlier error still wins.
        if (startToken.stop_requested()) throw OperationCanceledError();
        service.StartAsync(startToken);
    });
    // A start that ran past its time-out (or was cancelled) is a failed start.
    if (startToken.stop_requested()) throw OperationCanceledError();
}

// Unlike StartAsync, running past the time-out is not an error in itself: the services see the
// triggered token, and only what they throw is raised. The list is kept, so a second call stops
// the same services again.
void Host::StopAsync(std::stop_token token) {
    const HostOptions& options = services_->GetRequiredService<IOptions<HostOptions>>()->Value();
    DeadlineToken deadline(token, options.ShutdownTimeout);
    std::vector<std::shared_ptr<IHostedService>> reversed(hostedServices_.rbegin(), hostedServices_.rend());
    auto stopToken = deadline.Token();
    RunAll(reversed, options.ServicesStopConcurrently,
           [&](IHostedService& service) { service.StopAsync(stopToken); });
}

// Makes no StopAsync call itself, so a caller that wants an orderly stop does that first. The flag
// is set before the work, so when disposal throws, the destructor does not try it again.
void Host::Dispose() {
    if (disposed_) return;
    disposed_ = true;
    hostedServices_.clear();
    services_->Dispose();
}

LoggingBuilder& LoggingBuilder::AddProvider(std::shared_ptr<logging::ILoggerProvider> provider) {
    if (provider) services_.AddSingleton<logging::ILoggerProvider>(std::move(provider));
    return *this;
}

LoggingBuilder& LoggingBuilder::SetMinimumLevel(logging::LogLevel level) {
    Configure<logging::LoggerFilterOptions>(
        services_, std::function<void(logging::LoggerFilterOptions&)>(
                       [level](logging::LoggerFilterOptions& o) { o.MinLevel = level; }));
    return *this;
}

HostApplicationBuilder::HostApplicationBuilder(std::vector<std::string> args)
    : HostApplicationBuilder(HostApplicationBuilderSettings{std::move(args), {}, {}, {}, {}, {}}) {}

HostApplicationBuilder::HostApplicationBuilder(HostApplicationBuilderSettings settings) {
    ConfigurationBuilder hostBuilder;
    hostBuilder.Add(std::make_shared<EnvironmentVariablesConfigurationSource>(
        std::string(kHostEnvironmentPrefix), settings.EnvironmentVariables));
    hostBuilder.Add(std::make_shared<CommandLineConfigurationSource>(settings.Args));
    hostConfiguration_ = hostBuilder.Build();

    // An explicit setting wins, then a non-empty host setting, then the fallback. An explicit
    // value is taken even when empty.
    auto pick = [&](const std::optional<std::string>& given, std::string_view key, std::string fallback) {
        if (given) return *given;
        auto value = hostConfiguration_->Get(key);
        return value && !value->empty() ? *value : fallback;
    };
    std::error_code ec;
    std::string cwd = os::PathToUtf8(std::filesystem::current_path(ec));
    std::string contentRoot = TrimTrailingSeparators(pick(settings.ContentRootPath, "contentRoot", cwd));
    // A relative root is resolved against the working directory: "web/../app" under "/srv" gives
    // "/srv/app". For "." the normalised result is "/srv/", which is why the separators are
    // trimmed once more below.
    if (!os::PathFromUtf8(contentRoot).is_absolute())
        contentRoot =
            os::PathToUtf8((os::PathFromUtf8(cwd) / os::PathFromUtf8(contentRoot)).lexically_normal());
    environment_ = std::make_shared<HostEnvironment>(
        pick(settings.ApplicationName, "applicationName", os::PathToUtf8(os::ProgramPath().stem())),
        pick(settings.EnvironmentName, "environment", "Production"), TrimTrailingSeparators(contentRoot));

    // The environment name and content root are fixed by now, so values for them in the JSON files
    // change the application settings but not environment_.
    configuration_.Add(std::make_shared<ChainedConfigurationSource>(hostConfiguration_));
    auto contentFolder = os::PathFromUtf8(environment_->ContentRootPath());
    configuration_.Add(JsonConfigurationSource::ForFile(contentFolder, "appsettings.json"));
    configuration_.Add(JsonConfigurationSource::ForFile(
        contentFolder, "appsettings." + environment_->EnvironmentName() + ".json"));
    configuration_.Add(
        std::make_shared<EnvironmentVariablesConfigurationSource>("", settings.EnvironmentVariables));
    configuration_.Add(std::make_shared<CommandLineConfigurationSource>(settings.Args));

    services_.AddSingleton<IHostEnvironment>(std::static_pointer_cast<IHostEnvironment>(environment_));
    AddOptions<HostOptions>(services_);
    // The lambda captures this shared pointer rather than the builder, so it can still run after
    // the builder is gone.
    auto hostConfiguration = hostConfiguration_;
    Configure<HostOptions>(services_, std::function<void(HostOptions&)>([hostConfiguration](HostOptions& o) {
                               ConfigureHostOptionsFromHostSettings(o, *hostConfiguration);
                           }));
    AddOptions<logging::LoggerFilterOptions>(services_);
    std::shared_ptr<os::IEventLog> eventLog =
        settings.OpenEventLog ? settings.OpenEventLog(environment_->ApplicationName())
                              : os::OpenApplicationEventLog(environment_->ApplicationName());
    if (eventLog)
        services_.AddSingleton<logging::ILoggerProvider>(
            std::make_shared<logging::EventLogLoggerProvider>(std::move(eventLog)));
    // The factory runs on resolution because ConfigurationRoot is registered only in Build. It
    // works on a copy of the options, so the rules read from settings are not added to the shared
    // options object.
    services_.TryAddSingleton<logging::ILoggerFactory>([](ServiceProvider& sp) {
        auto rules = sp.GetRequiredService<IOptions<logging::LoggerFilterOptions>>()->Value();
        ConfigureLoggingRules(rules, *sp.GetRequiredService<ConfigurationRoot>());
        return std::make_shared<logging::LoggerFactory>(sp.GetServices<logging::ILoggerProvider>(), rules);
    });
}

std::unique_ptr<Host> HostApplicationBuilder::Build() {
    if (built_) throw InvalidOperationError("The host has already been built.");
    // Set before the sources load, so a builder whose Build failed cannot be used again.
    built_ = true;
    auto configuration = configuration_.Build();
    // Both registrations share one object, so either type gives the same settings.
    services_.AddSingleton<ConfigurationRoot>(configuration);
    services_.AddSingleton<IConfiguration>(std::static_pointer_cast<IConfiguration>(configuration));
    return std::make_unique<Host>(services_.BuildServiceProvider());
}

}  // namespace kelvane::apphost
