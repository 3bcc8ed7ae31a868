/*
 * Finds the home directory from the environment first and the account database second, and tests
 * folders by type and access rights.
 */
#include "platform/os/UserProfile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kelvane::os {

const char* HomeVariable() { return "HOME"; }

std::optional<std::filesystem::path> HomeDirectory() {
    if (const char* home = std::getenv(HomeVariable()); home && *home) return std::filesystem::path(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to suggest.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with a null `found`. The entry's strings live in `buffer`,
    // so the path copies them before returning.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || !*found->pw_dir)
        return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

bool IsReadableDirectory(const std::filesystem::path& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    return access(folder.c_str(), R_OK | X_OK) == 0;
}

}  // namespace kelvane::os
