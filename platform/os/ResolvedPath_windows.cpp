#include <winsock2.h>
#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/os/HandleMetadata_windows.h"
#include "platform/os/ResolvedPath.h"

namespace kelvane::os {
namespace {

constexpr std::size_t kLongest = 32768;

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// After "\\server\share" or "\\?\UNC\server\share": where the share's name ends, separator included.
std::size_t AfterShare(const std::wstring& path, std::size_t at) {
    std::size_t server = path.find_first_of(L"\\/", at);
    if (server == std::wstring::npos) return path.size();
    std::size_t share = path.find_first_of(L"\\/", server + 1);
    return share == std::wstring::npos ? path.size() : share + 1;
}

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, DWORD error) {
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(static_cast<int>(error), std::system_category()));
}

// "\\?\C:\x" as "C:\x" and "\\?\UNC\s\share\x" as "\\s\share\x", the forms the rest of the
// program shows and compares.
std::wstring WithoutPrefix(const std::wstring& path) {
    if (StartsWith(path, L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (StartsWith(path, L"\\\\?\\") && path.size() >= 6 && path[5] == L':') return path.substr(4);
    return path;
}

}  // namespace

std::filesystem::path detail::AbsoluteText(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.empty() || StartsWith(text, L"\\\\?\\")) return path;
    std::vector<wchar_t> buffer(kLongest);
    for (;;) {
        DWORD got = GetFullPathNameW(text.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (got == 0) Fail("Unable to resolve path", path, GetLastError());
        if (got < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), got));
        buffer.resize(got + 1);
    }
}

std::filesystem::path FullPath(const std::filesystem::path& path) {
    // GetFullPathNameW removes "." and ".." and turns "/" into "\\"; a "\\?\" path is taken as
    // it is written, as the system takes it.
    return detail::AbsoluteText(path);
}

std::filesystem::path SystemPath(const std::filesystem::path& path) {
    return detail::ExtendedPath(path);
}

std::filesystem::path detail::ExtendedPath(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (StartsWith(text, L"\\\\?\\") || StartsWith(text, L"\\\\.\\")) return path;
    std::wstring full = AbsoluteText(path).native();
    if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
    if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::size_t detail::RootLength(const std::wstring& path) {
    if (StartsWith(path, L"\\\\?\\UNC\\")) return AfterShare(path, 8);
    if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) {
        // "\\?\C:\": the drive and its separator.
        std::size_t end = path.find_first_of(L"\\/", 4);
        return end == std::wstring::npos ? path.size() : end + 1;
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return AfterShare(path, 2);
    if (path.size() >= 2 && path[1] == L':') return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

namespace {

// The final path of what the handle names, none where the system cannot give it (some give up on
// paths longer than MAX_PATH).
std::optional<std::wstring> FinalPathOf(HANDLE file) {
    // Room for the longest path at once: some systems answer a short buffer with an error rather
    // than with the size they need.
    std::vector<wchar_t> buffer(kLongest);
    DWORD got = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (got == 0 || got >= buffer.size()) return std::nullopt;
    return WithoutPrefix(std::wstring(buffer.data(), got));
}

}  // namespace

std::optional<std::filesystem::path> detail::ResolveExisting(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(ExtendedPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        Fail("Unable to resolve path", path, error);
    }
    auto final = FinalPathOf(file);
    CloseHandle(file);
    if (final) return std::filesystem::path(*final);
    // Without the final path from the system: the full path is final up to its last reparse point,
    // which is resolved on its own (a shorter path) and the rest appended.
    std::wstring full = AbsoluteText(path).native();
    const std::size_t root = RootLength(full);
    for (std::size_t end = full.size(); end > root;) {
        std::wstring prefix = full.substr(0, end);
        DWORD attributes = GetFileAttributesW(ExtendedPath(prefix).c_str());
        // The path itself a reparse point the system gives no final path for: taken as it is.
        if (end == full.size()) attributes = INVALID_FILE_ATTRIBUTES;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            auto resolved = ResolveExisting(prefix);
            if (!resolved) return std::nullopt;
            return std::filesystem::path(resolved->native() + full.substr(end));
        }
        std::size_t separator = full.find_last_of(L"\\/", end - 1);
        if (separator == std::wstring::npos || separator < root) break;
        end = separator;
    }
    return std::filesystem::path(full);
}

}  // namespace kelvane::os
