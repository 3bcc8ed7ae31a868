/*
 * Maps each standard stream to its console handle, tests whether it is a real console, and
 * measures the window on standard output. A missing or invalid handle counts as redirected.
 */
#include <winsock2.h>
#include <windows.h>

#include "platform/os/Terminal.h"

namespace kelvane::os {
namespace {

DWORD HandleNumber(StandardStream stream) {
    switch (stream) {
        case StandardStream::Input:
            return STD_INPUT_HANDLE;
        case StandardStream::Output:
            return STD_OUTPUT_HANDLE;
        case StandardStream::Error:
            break;
    }
    return STD_ERROR_HANDLE;
}

}  // namespace

bool IsRedirected(StandardStream stream) {
    // A console answers GetConsoleMode; files, pipes and the NUL device do not.
    HANDLE handle = GetStdHandle(HandleNumber(stream));
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
    // The NUL device is also of the character type, so the mode query is needed to tell it from a
    // console.
    return GetFileType(handle) != FILE_TYPE_CHAR || !GetConsoleMode(handle, &mode);
}

std::optional<int> TerminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
    // Both edges are inclusive: columns 0 to 119 make a width of 120.
    int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width <= 0) return std::nullopt;
    return width;
}

}  // namespace kelvane::os
