#pragma once

#include <filesystem>

namespace kelvane::os {

// The full path of the running executable.
std::filesystem::path ProgramPath();

// The directory that holds the running executable.
std::filesystem::path ProgramDirectory();

}  // namespace kelvane::os
