#pragma once

#include <map>
#include <string>
#include <vector>

namespace kelvane::testing {

struct TerminalResult {
    int exitCode = -1;  // exit status; -1 when killed by a signal or timed out
    int signal = 0;     // the signal that killed it, 0 if none
    std::string out;    // what the program wrote on the terminal (standard input and output)
    std::string err;    // standard error, a separate pipe
};

struct TerminalOptions {
    int columns = 200;
    int rows = 50;
    std::map<std::string, std::string> env;  // added to (or replacing in) the inherited environment
    std::string workingDirectory;            // empty: the current one
    int timeoutSeconds = 60;
    // Sends this signal after the given delay (milliseconds), 0 for none, and only once the
    // terminal has shown `signalAfterOutput`.
    int signalNumber = 0;
    int signalDelayMs = 0;
    std::string signalAfterOutput;
    // Reads nothing from the terminal for this many milliseconds after the signal, so that a
    // program writing more than the terminal holds blocks meanwhile.
    int pauseAfterSignalMs = 0;
};

// Runs a program with standard input and output on a new pseudo-terminal (output without
// "\r\n" translation) and standard error on a pipe.
TerminalResult RunInTerminal(const std::vector<std::string>& argv, const TerminalOptions& options = {});

}  // namespace kelvane::testing
