#pragma once

#include <filesystem>
#include <optional>

namespace kelvane::os {

// The user's home directory: HOME when it is set and not empty, else the home directory of the
// user's account entry; on Windows the user profile folder (USERPROFILE, else the shell's profile
// folder). Nothing when neither gives one.
std::optional<std::filesystem::path> HomeDirectory();

// The environment variable that names the home directory first: HOME on Linux, USERPROFILE on Windows.
const char* HomeVariable();

// Whether the folder exists as a directory that the process may list and enter.
bool IsReadableDirectory(const std::filesystem::path& folder);

}  // namespace kelvane::os
