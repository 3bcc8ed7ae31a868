#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

namespace kelvane::os {

// Exit codes of a run that an interrupt or a termination request ended.
inline constexpr int InterruptExitCode = 130;
inline constexpr int TerminationExitCode = 143;

// Runs one command while watching for an interrupt (Ctrl+C) or a termination request.
// On either, the work's stop token is cancelled and the work gets `grace` to end: if it does,
// its own code stands; otherwise Run returns 130 (interrupt) or 143 (termination) at once and
// the work is left running on its own thread (see HasAbandonedWork).
// An error escaping the work is raised again by Run.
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

// A write to a closed pipe reports an error instead of ending the process.
void IgnoreBrokenPipe();

}  // namespace kelvane::os
