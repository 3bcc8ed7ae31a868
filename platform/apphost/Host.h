#pragma once

#include "platform/apphost/Configuration.h"
#include "platform/apphost/Options.h"
#include "platform/apphost/ServiceProvider.h"
#include "platform/logging/ILogger.h"
#include "platform/logging/LoggerFactory.h"
#include "platform/os/EventLog.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::apphost {

// A service the host starts when it starts and stops when it stops. Both calls block until done;
// the token is triggered when the host's start-up or shutdown time-out runs out.
class IHostedService {
  public:
    virtual ~IHostedService() = default;
    virtual void StartAsync(std::stop_token token) = 0;
    virtual void StopAsync(std::stop_token token) = 0;
};

class IHostEnvironment {
  public:
    virtual ~IHostEnvironment() = default;
    virtual const std::string& ApplicationName() const = 0;
    virtual const std::string& EnvironmentName() const = 0;
    virtual const std::string& ContentRootPath() const = 0;
    // Whether the environment name equals name, ignoring letter case.
    bool IsEnvironment(std::string_view name) const;
    bool IsDevelopment() const { return IsEnvironment("Development"); }
    bool IsProduction() const { return IsEnvironment("Production"); }
};

class HostEnvironment final : public IHostEnvironment {
  public:
    HostEnvironment(std::string applicationName, std::string environmentName, std::string contentRootPath)
        : applicationName_(std::move(applicationName)),
          environmentName_(std::move(environmentName)),
          contentRootPath_(std::move(contentRootPath)) {}
    const std::string& ApplicationName() const override { return applicationName_; }
    const std::string& EnvironmentName() const override { return environmentName_; }
    const std::string& ContentRootPath() const override { return contentRootPath_; }

  private:
    std::string applicationName_;
    std::string environmentName_;
    std::string contentRootPath_;
};

// How the host starts and stops its services. The host's own settings (prefix KELVANE_ or the command
// line) may set "servicesStartConcurrently", "servicesStopConcurrently", "startupTimeoutSeconds" and
// "shutdownTimeoutSeconds"; configuration steps registered later win over them.
struct HostOptions {
    bool ServicesStartConcurrently = false;
    bool ServicesStopConcurrently = false;
    std::optional<std::chrono::milliseconds> StartupTimeout;  // absent: unlimited
    std::chrono::milliseconds ShutdownTimeout{30000};
};

// The built host: the container, and start/stop of the hosted services.
class Host {
  public:
    explicit Host(std::unique_ptr<ServiceProvider> services);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    ServiceProvider& Services() { return *services_; }

    // Runs the start-up validations (options validated on start), then starts every hosted service in
    // registration order, or all at once when ServicesStartConcurrently. The first error is raised after
    // every started service has returned. A start still running when the start-up time-out runs out (or
    // the token is triggered) sees its token triggered and fails with OperationCanceledError.
    void StartAsync(std::stop_token token = {});
    // Stops the hosted services in reverse order (or all at once), each even when another failed; the
    // first error is raised at the end.
    void StopAsync(std::stop_token token = {});
    // Disposes the container: every service it created, last created first.
    void Dispose();

  private:
    std::unique_ptr<ServiceProvider> services_;
    std::vector<std::shared_ptr<IHostedService>> hostedServices_;
    bool disposed_ = false;
};

// Logging set-up of a host builder.
class LoggingBuilder {
  public:
    explicit LoggingBuilder(ServiceCollection& services) : services_(services) {}
    ServiceCollection& Services() { return services_; }
    // Registers a provider object; the container holds it for the host's life.
    LoggingBuilder& AddProvider(std::shared_ptr<logging::ILoggerProvider> provider);
    // Level for categories that no "Logging:LogLevel" setting names.
    LoggingBuilder& SetMinimumLevel(logging::LogLevel level);

  private:
    ServiceCollection& services_;
};

struct HostApplicationBuilderSettings {
    std::vector<std::string> Args;
    // Override what the host's settings would give.
    std::optional<std::string> ApplicationName;
    std::optional<std::string> EnvironmentName;
    std::optional<std::string> ContentRootPath;
    // The environment the settings read; absent means the process environment (a seam for tests).
    std::optional<std::vector<std::pair<std::string, std::string>>> EnvironmentVariables;
    // Opens the system event log for the application's name; absent means the system's own (a seam
    // for tests). A null log adds no event-log provider.
    std::function<std::unique_ptr<os::IEventLog>(const std::string& applicationName)> OpenEventLog;
};

// Builds a host. Host settings come from environment variables with the prefix "KELVANE_" and the
// command line: "environment" (default "Production"), "applicationName" (default: the executable's
// name), "contentRoot" (default: the working directory). The application settings are layered:
// the host settings, "appsettings.json" and "appsettings.<environment>.json" of the content root,
// environment variables, the command line. Logging goes to the registered providers and, where the
// system keeps an event log (Windows), entries of level Warning and above to the Application event
// log under the application's name.
class HostApplicationBuilder {
  public:
    explicit HostApplicationBuilder(HostApplicationBuilderSettings settings = {});
    explicit HostApplicationBuilder(std::vector<std::string> args);

    ConfigurationBuilder& Configuration() { return configuration_; }
    // The host's own settings, already loaded.
    const ConfigurationRoot& HostConfiguration() const { return *hostConfiguration_; }
    ServiceCollection& Services() { return services_; }
    IHostEnvironment& Environment() { return *environment_; }
    LoggingBuilder Logging() { return LoggingBuilder(services_); }

    // Loads every settings source (a source that fails, fails the build) and builds the container.
    std::unique_ptr<Host> Build();

  private:
    std::shared_ptr<ConfigurationRoot> hostConfiguration_;
    std::shared_ptr<HostEnvironment> environment_;
    ConfigurationBuilder configuration_;
    ServiceCollection services_;
    bool built_ = false;
};

// The prefix of the host's own environment variables.
inline constexpr std::string_view kHostEnvironmentPrefix = "KELVANE_";

}  // namespace kelvane::apphost
