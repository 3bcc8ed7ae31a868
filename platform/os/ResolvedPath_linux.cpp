#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "platform/os/CHandle.h"
#include "platform/os/ResolvedPath.h"

namespace kelvane::os {

std::filesystem::path FullPath(const std::filesystem::path& path) {
    return std::filesystem::absolute(path).lexically_normal();
}

std::filesystem::path SystemPath(const std::filesystem::path& path) {
    return path;
}

namespace detail {

std::optional<std::filesystem::path> ResolveExisting(const std::filesystem::path& path) {
    CMemory<char> real(realpath(path.c_str(), nullptr));
    if (real) return std::filesystem::path(real.get());
    if (errno == ENOENT) return std::nullopt;
    throw std::filesystem::filesystem_error("Unable to resolve path", path,
                                            std::error_code(errno, std::generic_category()));
}

std::filesystem::path AbsoluteText(const std::filesystem::path& path) {
    return path;
}

std::size_t RootLength(const std::filesystem::path::string_type& path) {
    return !path.empty() && path.front() == '/' ? 1 : 0;
}

}  // namespace detail
}  // namespace kelvane::os
