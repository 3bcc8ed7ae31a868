#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/VornAppVersion.h"
#include "hosting/DebugViewRedactor.h"
#include "hosting/FireAndForgetHost.h"
#include "hosting/VornBuildInformation.h"
#include "platform/apphost/Configuration.h"
#include "platform/apphost/Host.h"
#include "platform/logging/ILogger.h"

namespace kelvane::hosting {

// A process-wide event for errors that nobody handled. Handlers are objects: the one added is the
// one removed. Adding and removing are atomic with respect to raising.
class ProcessErrorEvent {
  public:
    using Handler = std::shared_ptr<const std::function<void(const std::exception_ptr&)>>;

    ProcessErrorEvent();

    void Add(const Handler& handler);
    void Remove(const Handler& handler);
    bool Contains(const Handler& handler) const;
    // Calls every handler; an error raised by a handler is dropped so that the others still run.
    void Raise(const std::exception_ptr& error) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// An error escaped every handler on some thread; the process ends after the handlers have run.
ProcessErrorEvent& UnhandledErrorEvent();
// A background task failed and nobody waits for its outcome.
ProcessErrorEvent& UnobservedTaskErrorEvent();
// Hands the error of a discarded background task to the handlers of UnobservedTaskErrorEvent.
void ReportUnobservedTaskError(const std::exception_ptr& error);
// Hands an error that escaped every handler to the handlers of UnhandledErrorEvent; only the first
// such error of the process is reported, as the process ends after it.
void ReportUnhandledError(const std::exception_ptr& error);

// The hosted service that makes the process explain itself: start-up diagnostics when it is made,
// errors routed to the log while the host runs, process statistics when the host stops.
class VornAppService final : public apphost::IHostedService {
  public:
    // The logger category of every message of the service.
    static constexpr const char* kCategory = "VornApp.Utility.VornAppService";

    // Writes the start-up diagnostics. The configuration must be a top-level one.
    VornAppService(const apphost::IHostEnvironment& environment, const core::VornAppVersion& version,
                   std::shared_ptr<apphost::IConfiguration> configuration,
                   std::shared_ptr<logging::ILoggerFactory> loggerFactory,
                   std::shared_ptr<IFireAndForgetHost> fireAndForget,
                   std::shared_ptr<const std::vector<VornBuildInformation>> buildInformation);
    // Puts the standard-error handlers back if the service goes away while it routes errors.
    ~VornAppService() override;
    VornAppService(const VornAppService&) = delete;
    VornAppService& operator=(const VornAppService&) = delete;

    void StartAsync(std::stop_token token) override;
    // Waits for the fire-and-forget registry, puts the standard-error handlers back (also when the wait
    // fails) and logs the process statistics.
    void StopAsync(std::stop_token token) override;

    // Process-wide defaults: errors that escape go to standard error until a service routes them to
    // its log. Call once, before the host starts.
    static void SetDefaults();
    // Whether Unicode normalization works.
    static bool CanNormalize();
    // The value the settings debug view shows for one setting.
    static std::string DebugViewRedactor(const DebugViewContext& context);
    // The whole settings tree as the debug view shows it: secrets redacted, and the keys below a
    // secret-named section hidden too.
    static std::string DebugView(const apphost::ConfigurationRoot& configuration);

    // The standard-error handlers, one object each for the whole process.
    static const ProcessErrorEvent::Handler& ConsoleUnhandledException();
    static const ProcessErrorEvent::Handler& ConsoleUnobservedTaskException();
    // This service's logging handlers.
    void LoggingUnhandledException(const std::exception_ptr& error);
    void LoggingUnobservedTaskException(const std::exception_ptr& error);

  private:
    void StartupDiagnostics(const apphost::IHostEnvironment& environment, const core::VornAppVersion& version,
                            const std::vector<VornBuildInformation>& buildInformation);
    void ListProvider(const apphost::IConfigurationProvider& provider);
    void LogBuildRecord(const VornBuildInformation& record, bool withGitHub);
    void RouteToConsole();
    void LogStatistics();

    std::shared_ptr<IFireAndForgetHost> fireAndForget_;
    std::shared_ptr<logging::ILogger> logger_;
    std::string userAgent_;
    std::shared_ptr<apphost::ConfigurationRoot> configuration_;
    ProcessErrorEvent::Handler loggingUnhandled_;
    ProcessErrorEvent::Handler loggingUnobserved_;
};

}  // namespace kelvane::hosting
