/*
 * Formats log entries as text and hands them to a shared system event log. The provider passes its
 * log handle to each Logger it creates, so they all write to the same log and keep it alive. Log
 * repeats the IsEnabled test itself, so a caller that skips the test still cannot get a lower
 * level written.
 */
#include "platform/logging/EventLogLoggerProvider.h"

#include "platform/logging/ExceptionText.h"

#include <string>

namespace kelvane::logging {

class EventLogLoggerProvider::Logger final : public ILogger {
  public:
    Logger(std::shared_ptr<os::IEventLog> eventLog, std::string category)
        : eventLog_(std::move(eventLog)), category_(std::move(category)) {}

    void Log(LogLevel level, EventId eventId, const LogState& state, const std::exception_ptr& error,
             const LogFormatter& formatter) override {
        if (!IsEnabled(level)) return;
        // Covers the formatter and the building of the text as well as the write, so an exception
        // from any of them ends here.
        try {
            std::string text = "Category: " + category_ + "\nEventId: " + std::to_string(eventId.Id) +
                               "\n\n" + (formatter ? formatter(state, error) : state.ToString());
            if (error) text += "\n\nException: " + DescribeException(error);
            // IsEnabled has let through nothing below Warning, so the Error type stands for both
            // Error and Critical.
            auto type =
                level == LogLevel::Warning ? os::EventLogEntryType::Warning : os::EventLogEntryType::Error;
            // The log's ids are 16 bits wide: the low half of ours.
            eventLog_->Write(
                type, static_cast<std::uint16_t>(static_cast<std::uint32_t>(eventId.Id) & 0xFFFFu), text);
        } catch (...) {
        }
    }
    bool IsEnabled(LogLevel level) const override {
        // Without a log the logger reports itself disabled, which also guards the dereference in
        // Log. None needs its own test because its value, 6, would pass the comparison with
        // Warning.
        return eventLog_ && level != LogLevel::None && level >= LogLevel::Warning;
    }
    // Null tells the caller that no scopes are kept; the composite logger leaves such results out.
    std::unique_ptr<LogScope> BeginScope(const LogState&) override { return nullptr; }

  private:
    std::shared_ptr<os::IEventLog> eventLog_;
    std::string category_;
};

EventLogLoggerProvider::EventLogLoggerProvider(std::shared_ptr<os::IEventLog> eventLog)
    : eventLog_(std::move(eventLog)) {}

std::shared_ptr<ILogger> EventLogLoggerProvider::CreateLogger(std::string_view category) {
    return std::make_shared<Logger>(eventLog_, std::string(category));
}

}  // namespace kelvane::logging
