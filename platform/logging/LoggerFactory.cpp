/*
 * Creates one composite logger per category and fans its entries out to the loggers of all
 * providers. LoggerFactory guards its providers and its cache of loggers with mutex_, while
 * logging itself takes no factory lock: a CompositeLogger reads an atomically swapped snapshot of
 * its inner loggers. A provider added later is therefore also attached to loggers that callers
 * already hold. The minimum level is looked up once, when a category's logger is created.
 */
#include "platform/logging/LoggerFactory.h"

#include <atomic>

#include "platform/text/Ascii.h"

namespace kelvane::logging {

namespace {

using text::StartsWithIgnoreCase;

class CompositeScope final : public LogScope {
  public:
    std::vector<std::unique_ptr<LogScope>> scopes;
    // Explicit because a vector does not promise an order in which its elements are destroyed.
    ~CompositeScope() override {
        while (!scopes.empty()) scopes.pop_back();  // inner scopes end first
    }
};

}  // namespace

LogLevel LoggerFilterOptions::LevelFor(std::string_view category) const {
    const LoggerFilterRule* best = nullptr;
    for (const auto& rule : Rules) {
        if (rule.Category && !StartsWithIgnoreCase(category, *rule.Category)) continue;
        // The longest matching category wins, and a rule without a category yields to one that has
        // it. On equal length the later rule replaces the earlier: for "App.Net.Http", a rule for
        // "App.Net" beats one for "App" wherever it stands in the list.
        if (best && best->Category && (!rule.Category || rule.Category->size() < best->Category->size()))
            continue;
        best = &rule;
    }
    return best ? best->Level : MinLevel;
}

class LoggerFactory::CompositeLogger final : public ILogger {
  public:
    using Loggers = std::vector<std::shared_ptr<ILogger>>;

    CompositeLogger(LogLevel minLevel, Loggers loggers)
        : minLevel_(minLevel), loggers_(std::make_shared<const Loggers>(std::move(loggers))) {}

    // Copies the list, extends the copy and swaps it in, so a Log call in progress goes on over
    // its old snapshot. Two overlapping calls could lose an addition; AddProvider prevents that by
    // calling this under the factory's mutex.
    void Add(std::shared_ptr<ILogger> logger) {
        auto current = std::atomic_load(&loggers_);
        auto next = std::make_shared<Loggers>(*current);
        next->push_back(std::move(logger));
        std::atomic_store(&loggers_, std::shared_ptr<const Loggers>(std::move(next)));
    }

    void Log(LogLevel level, EventId eventId, const LogState& state, const std::exception_ptr& error,
             const LogFormatter& formatter) override {
        if (!Enabled(level)) return;
        auto loggers = std::atomic_load(&loggers_);
        // Every provider gets the entry even when one fails; the first failure is raised afterwards.
        std::exception_ptr failure;
        for (const auto& logger : *loggers) {
            // The inner loggers have thresholds of their own, and passing this logger's minimum
            // level does not imply passing theirs.
            if (!logger->IsEnabled(level)) continue;
            try {
                logger->Log(level, eventId, state, error, formatter);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
    }

    // True only if some inner logger would take the entry, so a category without inner loggers is
    // disabled and callers can skip building the state.
    bool IsEnabled(LogLevel level) const override {
        if (!Enabled(level)) return false;
        auto loggers = std::atomic_load(&loggers_);
        for (const auto& logger : *loggers)
            if (logger->IsEnabled(level)) return true;
        return false;
    }

    std::unique_ptr<LogScope> BeginScope(const LogState& state) override {
        auto loggers = std::atomic_load(&loggers_);
        auto scope = std::make_unique<CompositeScope>();
        // Loggers that keep no scopes return null and are left out. The result is a scope object
        // even when none remain.
        for (const auto& logger : *loggers)
            if (auto inner = logger->BeginScope(state)) scope->scopes.push_back(std::move(inner));
        return scope;
    }

  private:
    // None is the highest value and would pass the comparison. With None as the minimum, no level
    // passes.
    bool Enabled(LogLevel level) const { return level != LogLevel::None && level >= minLevel_; }

    LogLevel minLevel_;
    std::shared_ptr<const Loggers> loggers_;
};

LoggerFactory::LoggerFactory(std::vector<std::shared_ptr<ILoggerProvider>> providers,
                             LoggerFilterOptions options)
    : options_(std::move(options)) {
    // Null providers are dropped here and in AddProvider, so the loops over providers_ need no
    // check.
    for (auto& provider : providers)
        if (provider) providers_.push_back(std::move(provider));
}

LoggerFactory::~LoggerFactory() = default;

std::shared_ptr<ILogger> LoggerFactory::CreateLogger(std::string_view category) {
    std::lock_guard lock(mutex_);
    // The lookup and the later insertion share one lock, so two threads asking for the same
    // category get the same object.
    if (auto it = loggers_.find(category); it != loggers_.end()) return it->second;
    CompositeLogger::Loggers loggers;
    // A provider may decline a category by returning null.
    for (const auto& provider : providers_)
        if (auto logger = provider->CreateLogger(category)) loggers.push_back(std::move(logger));
    auto logger = std::make_shared<CompositeLogger>(options_.LevelFor(category), std::move(loggers));
    loggers_.emplace(std::string(category), logger);
    return logger;
}

void LoggerFactory::AddProvider(std::shared_ptr<ILoggerProvider> provider) {
    if (!provider) return;
    std::lock_guard lock(mutex_);
    // Existing loggers are extended and the provider is listed under the same lock, so a category
    // created at the same time neither misses the provider nor gets it twice.
    for (auto& [category, logger] : loggers_)
        if (auto inner = provider->CreateLogger(category)) logger->Add(std::move(inner));
    providers_.push_back(std::move(provider));
}

std::vector<std::shared_ptr<ILoggerProvider>> LoggerFactory::Providers() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, which later additions do not change.
    return providers_;
}

}  // namespace kelvane::logging
