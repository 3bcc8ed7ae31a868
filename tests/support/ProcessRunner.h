#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::testing {

struct ProcessResult {
    int exitCode = -1;     // exit status, or 128 + signal number when killed by a signal
    std::string out;       // everything written to standard output
    std::string err;       // everything written to standard error
    int killedBy = 0;      // the signal that ended the process, 0 when it exited (Linux)
};

struct ProcessOptions {
    std::optional<std::string> input;            // standard input; absent means /dev/null
    std::map<std::string, std::string> env;      // added to (or replacing in) the inherited environment
    std::vector<std::string> unsetEnv;           // removed from the inherited environment
    std::string workingDirectory;                // empty: the current one
    int timeoutSeconds = 60;                     // killed after this, with exitCode -1
    // Sends this signal after the given delay (milliseconds), 0 for none, and once standard output
    // holds `signalAfterOutput` when that is given: what the child writes when it is ready for it.
    int signalNumber = 0;
    int signalDelayMs = 0;
    std::string signalAfterOutput;
    // Further signals, each with its delay from the start, sent in order after that one (Linux).
    std::vector<std::pair<int, int>> moreSignals;
};

// Runs a program with the given arguments (argv[0] is the program path) and collects its output.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The built kelvane executable.
std::string KelvanePath();

}  // namespace kelvane::testing
