/*
 * Checks how EventLogLoggerProvider turns log entries into writes on an os::IEventLog, with an
 * in-memory log that records them. Levels below Warning are dropped; the others are mapped to an
 * entry type, and the category, full event id and any exception go into the message text. The last
 * test puts a throwing log and a null log into a LoggerFactory to show that neither disturbs the
 * caller or the next provider.
 */
#include "platform/logging/EventLogLoggerProvider.h"
#include "platform/logging/LoggerFactory.h"
#include "platform/logging/MemoryLoggerProvider.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace kelvane::logging {
namespace {

struct Written {
    os::EventLogEntryType type;
    std::uint16_t eventId;
    std::string message;
};

// Keeps each write in entries, or throws on every write when built with fail set, like a service
// that is down.
class RecordingEventLog final : public os::IEventLog {
  public:
    explicit RecordingEventLog(bool fail = false) : fail_(fail) {}
    bool Write(os::EventLogEntryType type, std::uint16_t eventId, std::string_view message) override {
        if (fail_) throw std::runtime_error("the event log service is not running");
        entries.push_back({type, eventId, std::string(message)});
        return true;
    }
    std::vector<Written> entries;

  private:
    bool fail_;
};

TEST(EventLogLoggerProvider, WritesWarningsAndAboveOnly) {
    struct Case {
        LogLevel level;
        // Empty when the level must not be written at all.
        std::optional<os::EventLogEntryType> type;
    };
    for (const auto& c :
         {Case{LogLevel::Trace, std::nullopt}, Case{LogLevel::Debug, std::nullopt},
          Case{LogLevel::Information, std::nullopt}, Case{LogLevel::Warning, os::EventLogEntryType::Warning},
          Case{LogLevel::Error, os::EventLogEntryType::Error},
          Case{LogLevel::Critical, os::EventLogEntryType::Error}, Case{LogLevel::None, std::nullopt}}) {
        SCOPED_TRACE(static_cast<int>(c.level));
        auto log = std::make_shared<RecordingEventLog>();
        auto logger = EventLogLoggerProvider(log).CreateLogger("VornApp.Part");
        EXPECT_EQ(logger->IsEnabled(c.level), c.type.has_value());
        logger->Log(c.level, EventId(0x12345678, "LogSomething"), "value {Value}", {42});
        // Must be an ASSERT, because entries[0] is read below.
        ASSERT_EQ(log->entries.size(), c.type ? 1u : 0u);
        if (!c.type) continue;
        EXPECT_EQ(log->entries[0].type, *c.type);
        // The id field has 16 bits, so 0x12345678 keeps only its low half, 0x5678. The message
        // holds the whole id in decimal, 305419896.
        EXPECT_EQ(log->entries[0].eventId, 0x5678);
        EXPECT_EQ(log->entries[0].message, "Category: VornApp.Part\nEventId: 305419896\n\nvalue 42");
    }
}

TEST(EventLogLoggerProvider, CarriesTheErrorAndNeverFailsTheCaller) {
    auto log = std::make_shared<RecordingEventLog>();
    auto logger = EventLogLoggerProvider(log).CreateLogger("C");
    logger->Log(LogLevel::Error, EventId(1), "failed", {},
                std::make_exception_ptr(std::runtime_error("disk full")));
    ASSERT_EQ(log->entries.size(), 1u);
    // A find result of 0 means the message starts with this text; what follows "Exception: " only
    // has to contain the error's message.
    EXPECT_EQ(log->entries[0].message.find("Category: C\nEventId: 1\n\nfailed\n\nException: "), 0u);
    EXPECT_NE(log->entries[0].message.find("disk full"), std::string::npos);

    // A log that fails, or none at all: the entry still reaches the other providers.
    auto memory = std::make_shared<MemoryLoggerProvider>();
    // The memory provider comes last, so it gets the entry only if both providers before it let
    // the call continue.
    LoggerFactory factory(
        {std::make_shared<EventLogLoggerProvider>(std::make_shared<RecordingEventLog>(true)),
         std::make_shared<EventLogLoggerProvider>(nullptr), memory});
    EXPECT_NO_THROW(factory.CreateLogger("C")->Log(LogLevel::Critical, EventId(2), "still here"));
    ASSERT_EQ(memory->Records().size(), 1u);
    EXPECT_EQ(memory->Records()[0].Message, "still here");
}

}  // namespace
}  // namespace kelvane::logging
