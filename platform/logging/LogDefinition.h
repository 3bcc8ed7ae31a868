#pragma once

#include "platform/logging/ILogger.h"

#include <exception>
#include <string_view>
#include <vector>

namespace kelvane::logging {

// A log method: fixed name, level and template; the event id is derived from the name at compile time.
//   inline constexpr LogDefinition kLogStarted{"LogStarted", LogLevel::Debug, "Service started."};
//   static_assert(kLogStarted.Event.Id == 1929458206);
//   kLogStarted(logger);
struct LogDefinition {
    std::string_view Name;
    LogLevel Level;
    std::string_view Template;
    EventId Event;
    std::size_t Placeholders;

    constexpr LogDefinition(std::string_view name, LogLevel level, std::string_view messageTemplate)
        : Name(name),
          Level(level),
          Template(messageTemplate),
          Event(EventId::FromName(name)),
          Placeholders(PlaceholderCount(messageTemplate)) {}

    // Logs the entry with the placeholders' values in template order, when the level is enabled.
    template <class... Args>
    void operator()(ILogger& logger, Args&&... args) const {
        WithError(logger, nullptr, std::forward<Args>(args)...);
    }

    template <class... Args>
    void WithError(ILogger& logger, const std::exception_ptr& error, Args&&... args) const {
        if (!logger.IsEnabled(Level)) return;
        LogState state(Template, std::vector<LogValue>{LogValue(std::forward<Args>(args))...});
        logger.Log(Level, Event, state, error, FormatLogState);
    }
};

}  // namespace kelvane::logging
