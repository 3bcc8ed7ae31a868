#pragma once

#include "platform/logging/ILogger.h"
#include "platform/os/EventLog.h"

#include <memory>

namespace kelvane::logging {

// Writes entries of level Warning and above to the system event log: the category, the event id
// and the message, with the error's text when there is one. Entries the log does not take are
// dropped: logging never fails what is being logged.
class EventLogLoggerProvider final : public ILoggerProvider {
  public:
    explicit EventLogLoggerProvider(std::shared_ptr<os::IEventLog> eventLog);
    std::shared_ptr<ILogger> CreateLogger(std::string_view category) override;

  private:
    class Logger;
    std::shared_ptr<os::IEventLog> eventLog_;
};

}  // namespace kelvane::logging
