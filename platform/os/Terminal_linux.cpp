/*
 * Uses isatty to tell whether a standard stream is a terminal, and an ioctl on standard output for
 * its width.
 */
#include "platform/os/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kelvane::os {

bool IsRedirected(StandardStream stream) {
    switch (stream) {
        case StandardStream::Input:
            return isatty(STDIN_FILENO) == 0;
        case StandardStream::Output:
            return isatty(STDOUT_FILENO) == 0;
        case StandardStream::Error:
            return isatty(STDERR_FILENO) == 0;
    }
    return true;
}

std::optional<int> TerminalWidth() {
    winsize size{};
    // The ioctl fails on files and pipes, and a width of 0 means the terminal doesn't know its
    // size.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return static_cast<int>(size.ws_col);
}

}  // namespace kelvane::os
