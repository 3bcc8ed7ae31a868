#pragma once

#include <optional>

namespace kelvane::os {

enum class StandardStream { Input, Output, Error };

// True when the stream is not a terminal (a file, a pipe, /dev/null).
bool IsRedirected(StandardStream stream);

// The width in columns of the terminal on standard output, none when it is no terminal or
// does not tell.
std::optional<int> TerminalWidth();

}  // namespace kelvane::os
