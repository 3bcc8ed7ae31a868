#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>

#include "platform/os/UserProfile.h"

namespace kelvane::os {

const char* HomeVariable() { return "USERPROFILE"; }

// The user profile folder: as the environment names it, else as the shell knows it.
std::optional<std::filesystem::path> HomeDirectory() {
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile)
        return std::filesystem::path(profile);
    PWSTR known = nullptr;
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known)) && known && *known)
        result = std::filesystem::path(known);
    CoTaskMemFree(known);
    return result;
}

bool IsReadableDirectory(const std::filesystem::path& folder) {
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    // Listing it is what reading the folder means here.
    WIN32_FIND_DATAW entry{};
    HANDLE listing = FindFirstFileW((folder / L"*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return false;
    FindClose(listing);
    return true;
}

}  // namespace kelvane::os
