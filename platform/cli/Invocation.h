#pragma once

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "platform/cli/ParseResult.h"
#include "platform/os/ConsoleOutput.h"
#include "platform/os/InterruptWatcher.h"
#include "platform/os/OperationCanceledError.h"

namespace kelvane::cli {

// Raised by an action that gave up because its stop token was cancelled; ends with 1, silently.
using os::OperationCanceledError;

struct InvocationConfiguration {
    std::ostream* Out = &os::StandardOutput();
    std::ostream* Err = &os::StandardError();
    // How long an interrupted action may take to end before the run gives it up.
    std::chrono::milliseconds Grace = os::InterruptWatcher::DefaultGrace;
};

// Runs what a parse asks for and gives the exit code: suggestions, help or the version on
// standard output (0); parse errors on standard error followed by the help on standard output
// (1); otherwise the selected command's action, watched for interrupts (its code, 130 or 143),
// with an error escaping it written on standard error (1).
int Invoke(const ParseResult& result, const InvocationConfiguration& configuration = {});

}  // namespace kelvane::cli
