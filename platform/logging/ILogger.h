#pragma once

#include "platform/logging/EventId.h"
#include "platform/logging/LogLevel.h"
#include "platform/logging/LogState.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::logging {

// Turns an entry's state and optional error into its message text.
using LogFormatter = std::function<std::string(const LogState& state, const std::exception_ptr& error)>;
// The usual formatter: the state's formatted message; the error is not part of it.
std::string FormatLogState(const LogState& state, const std::exception_ptr& error);

// A scope opened by BeginScope; it ends when this object is destroyed.
class LogScope {
  public:
    virtual ~LogScope() = default;
};

// A logger of one category.
class ILogger {
  public:
    virtual ~ILogger() = default;
    virtual void Log(LogLevel level, EventId eventId, const LogState& state, const std::exception_ptr& error,
                     const LogFormatter& formatter) = 0;
    virtual bool IsEnabled(LogLevel level) const = 0;
    // Opens a scope; an absent result means the logger keeps no scopes.
    virtual std::unique_ptr<LogScope> BeginScope(const LogState& state) = 0;

    // Convenience: a message template with values, formatted by FormatLogState.
    void Log(LogLevel level, EventId eventId, std::string_view messageTemplate,
             std::vector<LogValue> values = {}, const std::exception_ptr& error = nullptr);
};

// A destination of log entries (console, memory, ...).
class ILoggerProvider {
  public:
    virtual ~ILoggerProvider() = default;
    virtual std::shared_ptr<ILogger> CreateLogger(std::string_view category) = 0;
    virtual void Dispose() {}
};

// Creates loggers by category over all of its providers, filtered by the minimum levels.
class ILoggerFactory {
  public:
    virtual ~ILoggerFactory() = default;
    // The logger of a category; one object per category.
    virtual std::shared_ptr<ILogger> CreateLogger(std::string_view category) = 0;
    virtual void AddProvider(std::shared_ptr<ILoggerProvider> provider) = 0;
    // The providers in the order they were added.
    virtual std::vector<std::shared_ptr<ILoggerProvider>> Providers() const = 0;
};

}  // namespace kelvane::logging
