#include "platform/os/UserProfile.h"

#include <cstdlib>
#include <system_error>

namespace kelvane::os {

std::optional<std::filesystem::path> HomeDirectory() {
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile)
        return std::filesystem::path(profile);
    return std::nullopt;
}

bool IsReadableDirectory(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    return !ec;
}

}  // namespace kelvane::os
