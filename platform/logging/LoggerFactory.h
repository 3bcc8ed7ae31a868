#pragma once

#include "platform/logging/ILogger.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::logging {

// A minimum level for the categories that begin with Category (ignoring case); no category means all.
struct LoggerFilterRule {
    std::optional<std::string> Category;
    LogLevel Level = LogLevel::Information;
};

struct LoggerFilterOptions {
    // Level for categories that no rule matches.
    LogLevel MinLevel = LogLevel::Trace;
    // The rule with the longest matching category wins; among equals the later one.
    std::vector<LoggerFilterRule> Rules;

    LogLevel LevelFor(std::string_view category) const;
};

class LoggerFactory final : public ILoggerFactory {
  public:
    explicit LoggerFactory(std::vector<std::shared_ptr<ILoggerProvider>> providers = {},
                           LoggerFilterOptions options = {});
    ~LoggerFactory() override;

    std::shared_ptr<ILogger> CreateLogger(std::string_view category) override;
    void AddProvider(std::shared_ptr<ILoggerProvider> provider) override;
    std::vector<std::shared_ptr<ILoggerProvider>> Providers() const override;
    const LoggerFilterOptions& Options() const { return options_; }

  private:
    class CompositeLogger;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ILoggerProvider>> providers_;
    LoggerFilterOptions options_;
    std::map<std::string, std::shared_ptr<CompositeLogger>, std::less<>> loggers_;
};

}  // namespace kelvane::logging
