#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelvane::os {

enum class EventLogEntryType { Information, Warning, Error };

// Entries of one source in the system's Application event log.
class IEventLog {
  public:
    virtual ~IEventLog() = default;
    // Records one entry; false when the log did not take it. Never raises.
    virtual bool Write(EventLogEntryType type, std::uint16_t eventId, std::string_view message) = 0;
};

// The Application event log under the given source name, where the system keeps one (Windows);
// null elsewhere. The source is registered on the first write; when that fails, writes are dropped.
std::unique_ptr<IEventLog> OpenApplicationEventLog(std::string sourceName);

}  // namespace kelvane::os
