#include "platform/os/EnvironmentVariables.h"

#include <windows.h>

#include <cwchar>
#include <string_view>

namespace kelvane::os {

namespace {
std::string ToUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> EnvironmentVariables() {
    std::vector<std::pair<std::string, std::string>> variables;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return variables;
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
        std::wstring_view text(entry);
        // Entries such as "=C:=C:\" name per-drive folders, not variables.
        auto eq = text.find(L'=', 1);
        if (text.front() == L'=' || eq == std::wstring_view::npos) continue;
        variables.emplace_back(ToUtf8(text.substr(0, eq)), ToUtf8(text.substr(eq + 1)));
    }
    FreeEnvironmentStringsW(block);
    return variables;
}

}  // namespace kelvane::os
