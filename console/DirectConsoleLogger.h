#pragma once

#include "platform/logging/ILogger.h"

#include <cstdio>
#include <memory>
#include <string>

namespace kelvane::console {

// Writes each entry of level Information or above as its bare message on standard output, then
// "Exception: " and the error's text when there is one, and flushes after every entry.
class DirectConsoleLogger final : public logging::ILogger {
  public:
    explicit DirectConsoleLogger(std::string category, std::FILE* out = stdout)
        : category_(std::move(category)), out_(out) {}

    void Log(logging::LogLevel level, logging::EventId eventId, const logging::LogState& state,
             const std::exception_ptr& error, const logging::LogFormatter& formatter) override;
    bool IsEnabled(logging::LogLevel level) const override;
    // Scopes are neither kept nor printed.
    std::unique_ptr<logging::LogScope> BeginScope(const logging::LogState&) override { return nullptr; }

    const std::string& Category() const { return category_; }

  private:
    std::string category_;  // never printed
    std::FILE* out_;
};

// The program's own log provider: one new DirectConsoleLogger per call. The stream is a seam for tests.
class DirectConsoleLoggerProvider final : public logging::ILoggerProvider {
  public:
    explicit DirectConsoleLoggerProvider(std::FILE* out = stdout) : out_(out) {}
    std::shared_ptr<logging::ILogger> CreateLogger(std::string_view category) override;
    void Dispose() override {}

  private:
    std::FILE* out_;
};

}  // namespace kelvane::console
