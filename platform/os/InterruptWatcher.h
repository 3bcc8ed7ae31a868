#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <stop_token>

namespace kelvane::os {

// Exit codes of a run that an interrupt or a termination request ended: 128 + the number of the
// signal (SIGINT, SIGTERM), which the other termination signals follow.
inline constexpr int InterruptExitCode = 130;
inline constexpr int TerminationExitCode = 143;

// Runs one command while watching for an interrupt (Ctrl+C) or a termination request (Linux:
// SIGTERM, SIGHUP, SIGQUIT; Windows: the console's close, log-off and shut-down events).
// On any, the work's stop token is cancelled and the work gets `grace` to end: if it returns,
// its own code stands; if it gives up with OperationCanceledError, the run ends as stopped, only
// sooner; otherwise Run returns the request's code at once (130 for an interrupt, 128 + the signal's
// number for a signal, 143 for a console event) and the work is left running on its own thread
// (see HasAbandonedWork). Further requests during the grace are taken and dropped, and once a run
// is stopped none ends the process by its default effect any more: it ends once, with the first
// request's code, its closing lines and its clean-up. A signal the process was started with
// ignored (Linux) stays ignored and is not watched.
// Any other error escaping the work is raised again by Run.
class InterruptWatcher {
  public:
    static constexpr std::chrono::milliseconds DefaultGrace{2000};

    static int Run(const std::function<int(std::stop_token)>& work,
                   std::chrono::milliseconds grace = DefaultGrace);

    // True once some work outlived its grace period. Its thread may still be running, so the
    // process must then end without running static destructors (see EndProcess).
    static bool HasAbandonedWork();
};

// Flushes the standard streams and ends the process with the given code, without running
// static destructors or waiting for other threads.
[[noreturn]] void EndProcess(int exitCode);

// A write to a closed pipe, or past the file-size limit, reports an error instead of ending the
// process.
void IgnoreWriteSignals();

namespace detail {
// What Run gives for work that has ended: its code, or its error raised again; after a stop with
// a stoppedCode other than 0, work that gave up with OperationCanceledError gives that code.
int EndedWorkCode(const std::exception_ptr& error, int code, int stoppedCode);

// Windows build only: what the console's control handler does with an event (CTRL_C_EVENT and the
// others). False outside a watched run, where the system's default applies; otherwise the run is
// stopped, and for a close, log-off or shut-down event the call never returns.
bool HandleConsoleEvent(unsigned long kind);
}  // namespace detail

}  // namespace kelvane::os
