/*
 * Reads the environment through the wide-character system calls and converts names and values to
 * UTF-8, either from a snapshot of the whole block or for one name with a buffer that grows as
 * needed.
 */
#include <winsock2.h>

#include <windows.h>

#include "platform/os/EnvironmentVariables.h"
#include "platform/os/WideText.h"

#include <cwchar>
#include <string_view>

namespace kelvane::os {

std::vector<std::pair<std::string, std::string>> EnvironmentVariables() {
    std::vector<std::pair<std::string, std::string>> variables;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return variables;
    // The block is a run of zero-terminated strings that ends with an empty one.
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
        std::wstring_view text(entry);
        // Entries such as "=C:=C:\" name per-drive folders, not variables.
        auto eq = text.find(L'=', 1);
        if (text.front() == L'=' || eq == std::wstring_view::npos) continue;
        variables.emplace_back(Utf8FromWide(text.substr(0, eq)), Utf8FromWide(text.substr(eq + 1)));
    }
    FreeEnvironmentStringsW(block);
    return variables;
}

std::optional<std::string> EnvironmentVariable(std::string_view name) {
    // The system's block: the C runtime's narrow copy holds values in the ANSI code page.
    std::wstring wideName = WideFromUtf8(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // A result of 0 means either an empty value or a failure, and only a last error cleared
        // beforehand tells them apart.
        SetLastError(ERROR_SUCCESS);
        DWORD got = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (got == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // A value that fits is counted without its terminator, one that does not with it: 300
        // characters first yield 301, then 300 in the enlarged buffer. The loop covers a value
        // that grows between the calls.
        if (got < value.size()) {
            value.resize(got);
            return Utf8FromWide(value);
        }
        value.resize(got);
    }
}

}  // namespace kelvane::os
