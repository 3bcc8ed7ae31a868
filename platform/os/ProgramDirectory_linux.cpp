/*
 * Finds the executable by reading the kernel's /proc/self/exe link, throwing when that fails; the
 * directory is that path's parent.
 */
#include "platform/os/ProgramDirectory.h"

#include <system_error>

namespace kelvane::os {

std::filesystem::path ProgramPath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::system_error(ec, "cannot find the program's own path");
    return path;
}

std::filesystem::path ProgramDirectory() {
    return ProgramPath().parent_path();
}

}  // namespace kelvane::os
