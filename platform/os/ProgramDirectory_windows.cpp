/*
 * Asks Windows for the executable's path, growing the buffer until the path fits, and takes its
 * parent as the directory.
 */
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/os/ProgramDirectory.h"

namespace kelvane::os {

std::filesystem::path ProgramPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD got = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got == 0)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "cannot find the program's own path");
        // A result equal to the buffer size means the path was cut short, so 260 characters is
        // retried with 520.
        if (got < buffer.size()) {
            buffer.resize(got);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path ProgramDirectory() { return ProgramPath().parent_path(); }

}  // namespace kelvane::os
