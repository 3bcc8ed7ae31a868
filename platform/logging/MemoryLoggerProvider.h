#pragma once

#include "platform/logging/ILogger.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvane::logging {

// One entry as a logger received it.
struct LogRecord {
    std::string Category;
    LogLevel Level = LogLevel::None;
    EventId Event;
    std::string Message;
    LogState State;
    std::exception_ptr Error;
    // Texts of the scopes open when the entry was written, outermost first.
    std::vector<std::string> Scopes;
};

// Keeps every entry in memory, for tests and for inspecting what a component logs.
class MemoryLoggerProvider final : public ILoggerProvider {
  public:
    explicit MemoryLoggerProvider(LogLevel minLevel = LogLevel::Trace);
    std::shared_ptr<ILogger> CreateLogger(std::string_view category) override;

    std::vector<LogRecord> Records() const;
    void Clear();

  private:
    struct Shared;
    class Logger;
    std::shared_ptr<Shared> shared_;  // loggers keep it alive
};

}  // namespace kelvane::logging
