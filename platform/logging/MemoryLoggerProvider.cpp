/*
 * Collects log entries in one block of state that the provider and the loggers it creates own
 * jointly, so a logger may outlive its provider. A log call builds its record first and then,
 * under the mutex, adds the texts of the open scopes and appends it. The scopes form a single
 * stack for the whole provider, so an entry also carries scopes opened through another logger or
 * on another thread.
 */
#include "platform/logging/MemoryLoggerProvider.h"

namespace kelvane::logging {

struct MemoryLoggerProvider::Shared {
    LogLevel minLevel;
    std::mutex mutex;
    std::vector<LogRecord> records;
    std::vector<std::string> scopes;
};

namespace {
template <class SharedState>
class Scope final : public LogScope {
  public:
    explicit Scope(std::shared_ptr<SharedState> shared) : shared_(std::move(shared)) {}
    // Takes off the newest text, whichever scope pushed it, so scopes have to end in the reverse
    // order of their opening.
    ~Scope() override {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->scopes.empty()) shared_->scopes.pop_back();
    }

  private:
    std::shared_ptr<SharedState> shared_;
};
}  // namespace

MemoryLoggerProvider::MemoryLoggerProvider(LogLevel minLevel) : shared_(std::make_shared<Shared>()) {
    shared_->minLevel = minLevel;
}

class MemoryLoggerProvider::Logger final : public ILogger {
  public:
    Logger(std::shared_ptr<Shared> shared, std::string category)
        : shared_(std::move(shared)), category_(std::move(category)) {}

    void Log(LogLevel level, EventId eventId, const LogState& state, const std::exception_ptr& error,
             const LogFormatter& formatter) override {
        if (!IsEnabled(level)) return;
        // The formatter runs before the lock is taken: one that logs to this provider itself would
        // otherwise block on the non-recursive mutex.
        LogRecord record{category_, level, eventId, formatter ? formatter(state, error) : state.ToString(),
                         state,     error, {}};
        std::lock_guard lock(shared_->mutex);
        record.Scopes = shared_->scopes;
        shared_->records.push_back(std::move(record));
    }
    bool IsEnabled(LogLevel level) const override {
        return level != LogLevel::None && level >= shared_->minLevel;
    }
    std::unique_ptr<LogScope> BeginScope(const LogState& state) override {
        std::lock_guard lock(shared_->mutex);
        shared_->scopes.push_back(state.ToString());
        return std::make_unique<Scope<Shared>>(shared_);
    }

  private:
    std::shared_ptr<Shared> shared_;
    std::string category_;
};

std::shared_ptr<ILogger> MemoryLoggerProvider::CreateLogger(std::string_view category) {
    return std::make_shared<Logger>(shared_, std::string(category));
}

std::vector<LogRecord> MemoryLoggerProvider::Records() const {
    std::lock_guard lock(shared_->mutex);
    // A copy made under the lock, so the caller can walk it while loggers keep appending.
    return shared_->records;
}

void MemoryLoggerProvider::Clear() {
    std::lock_guard lock(shared_->mutex);
    // Scopes still open are kept, and entries written afterwards carry them.
    shared_->records.clear();
}

}  // namespace kelvane::logging
