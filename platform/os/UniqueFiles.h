#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::os {

// Six random letters and digits, for names that no other run can guess or share.
std::string RandomNameSuffix();

// Creates a new directory that only the current user may use (mode 0700; on Windows an access list
// with the user alone), named `prefix` followed by a random suffix; the prefix's parent folders are
// created first. Never takes over an existing directory. None on any failure.
std::optional<std::filesystem::path> CreatePrivateDirectory(const std::filesystem::path& prefix);

// Creates a new empty file, with the permissions a new file gets, named `prefix` followed by a
// random suffix. Never opens an existing one. Raises std::filesystem::filesystem_error.
std::filesystem::path CreateUniqueFile(const std::filesystem::path& prefix);

}  // namespace kelvane::os
