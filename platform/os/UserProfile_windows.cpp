#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/os/CHandle.h"
#include "platform/os/EnvironmentVariables.h"
#include "platform/os/PathText.h"
#include "platform/os/UserProfile.h"

namespace kelvane::os {

const char* HomeVariable() { return "USERPROFILE"; }

// The user profile folder: as the environment names it, else as the shell knows it.
std::optional<std::filesystem::path> HomeDirectory() {
    if (auto profile = EnvironmentVariable(HomeVariable()); profile && !profile->empty())
        return PathFromUtf8(*profile);
    PWSTR found = nullptr;
    HRESULT rc = SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &found);
    CHandle<wchar_t, CoTaskMemFree> known(found);
    if (SUCCEEDED(rc) && known && *known) return std::filesystem::path(known.get());
    return std::nullopt;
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
