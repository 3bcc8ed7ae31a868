#include "platform/os/EnvironmentVariables.h"
#include "platform/os/WideText.h"

#include <windows.h>

#include <cwchar>
#include <string_view>

namespace kelvane::os {


std::vector<std::pair<std::string, std::string>> EnvironmentVariables() {
    std::vector<std::pair<std::string, std::string>> variables;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return variables;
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

}  // namespace kelvane::os
