#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "hosting/DebugViewRedactor.h"

namespace kelvane::hosting {

// A process-wide event for errors that nobody handled. Handlers are objects: the one added is the
// one removed. Adding and removing are atomic with respect to raising.
class ProcessErrorEvent {
  public:
    using Handler = std::shared_ptr<const std::function<void(const std::exception_ptr&)>>;

    ProcessErrorEvent();

    void Add(const Handler& handler);
    void Remove(const Handler& handler);
    bool Contains(const Handler& handler) const;
    // Calls every handler; an error raised by a handler is dropped so that the others still run.
    void Raise(const std::exception_ptr& error) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// An error escaped every handler on some thread; the process ends after the handlers have run.
ProcessErrorEvent& UnhandledErrorEvent();
// A background task failed and nobody waits for its outcome.
ProcessErrorEvent& UnobservedTaskErrorEvent();
// Hands the error of a discarded background task to the handlers of UnobservedTaskErrorEvent.
void ReportUnobservedTaskError(const std::exception_ptr& error);

class VornAppService {
  public:
    // Process-wide defaults: errors that escape go to standard error until a service routes them to
    // its log. Call once, before the host starts.
    static void SetDefaults();
    // Whether Unicode normalization works.
    static bool CanNormalize();
    // The value the settings debug view shows for one setting.
    static std::string DebugViewRedactor(const DebugViewContext& context);

    // The standard-error handlers, one object each for the whole process.
    static const ProcessErrorEvent::Handler& ConsoleUnhandledException();
    static const ProcessErrorEvent::Handler& ConsoleUnobservedTaskException();
};

}  // namespace kelvane::hosting
