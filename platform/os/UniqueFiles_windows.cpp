/*
 * Creates directories and files under random names on Windows, drawing another name when the
 * creating call reports that one is taken. A directory gets its access list in the call that
 * creates it, so there is no moment in which it exists with wider rights. The list is built from
 * the SID of the process token's user, and when the SID or the list cannot be had, no directory is
 * created under the prefix.
 */
#include <winsock2.h>
#include <windows.h>
#include <sddl.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/os/CHandle.h"
#include "platform/os/UniqueFiles.h"

namespace kelvane::os {
namespace {

constexpr int kAttempts = 100;

// Widens byte by byte, which is right for ASCII alone; the random suffix holds just letters and
// digits.
std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// The current user's identity as a SID text; empty when the process token cannot tell.
std::wstring CurrentUserSid() {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return {};
    CHandle<void, CloseHandle> token(opened);
    DWORD size = 0;
    // This call is expected to fail and serves to learn the size; 0 afterwards means it could not
    // tell.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> data(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, data.data(), size, &size)) return {};
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(data.data())->User.Sid, &text)) return {};
    CHandle<wchar_t, LocalFree> owned(text);
    return std::wstring(owned.get());
}

}  // namespace

std::optional<std::filesystem::path> CreatePrivateDirectory(const std::filesystem::path& prefix) {
    std::error_code ec;
    auto parent = prefix.parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) return std::nullopt;

    std::wstring user = CurrentUserSid();
    if (user.empty()) return std::nullopt;
    // Only the user may use it: a protected list with one entry, inherited by what is created inside.
    std::wstring sddl = L"D:P(A;OICI;FA;;;" + user + L")";
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made, nullptr))
        return std::nullopt;
    CHandle<void, LocalFree> descriptor(made);
    // The attributes hold a bare pointer, so `descriptor` has to outlive the loop below.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::filesystem::path path = prefix.wstring() + Wide(RandomNameSuffix());
        if (CreateDirectoryW(path.c_str(), &attributes)) return path;
        // Any error but a taken name would come back with the next name too, so it ends the
        // search.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    }
    return std::nullopt;
}

std::filesystem::path CreateUniqueFile(const std::filesystem::path& prefix) {
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path path = prefix.wstring() + Wide(RandomNameSuffix());
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return path;
        }
        DWORD error = GetLastError();
        // Either code can report a taken name. Attempts 0 to 100 make 101 tries here, against 100
        // for a directory.
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= kAttempts)
            throw std::filesystem::filesystem_error(
                "Unable to create file", path,
                std::error_code(static_cast<int>(error), std::system_category()));
    }
}

}  // namespace kelvane::os
