/*
 * Creates directories and files under random names and lets the creating call itself refuse a name
 * that is taken, so no separate existence check can race with it.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/os/UniqueFiles.h"

namespace kelvane::os {

std::optional<std::filesystem::path> CreatePrivateDirectory(const std::filesystem::path& prefix) {
    std::error_code ec;
    auto parent = prefix.parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) return std::nullopt;
    // mkdtemp needs a template that ends in six X characters and overwrites them in place, hence
    // the writable copy.
    std::string name = prefix.string() + "XXXXXX";
    // Created with mode 0700 under a name nobody held before.
    if (mkdtemp(name.data()) == nullptr) return std::nullopt;
    return std::filesystem::path(name);
}

std::filesystem::path CreateUniqueFile(const std::filesystem::path& prefix) {
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path path = prefix.string() + RandomNameSuffix();
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        // Only a taken name is worth another draw; attempts 0 to 100 make 101 tries before EEXIST
        // is raised as well.
        if (errno != EEXIST || attempt >= 100)
            throw std::filesystem::filesystem_error("Unable to create file", path,
                                                    std::error_code(errno, std::generic_category()));
    }
}

}  // namespace kelvane::os
