/*
 * Claims a randomly named directory, fills it on request and deletes it again. path_ is set once a
 * directory has been created; if the constructor throws instead, the destructor does not run and
 * there is nothing to remove.
 */
#include "support/TempDir.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace kelvane::testing {

TempDir::TempDir() {
    // Creating a directory is atomic, so a fresh random name that is created is ours alone.
    std::random_device seed;
    std::mt19937_64 random(seed());
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("kelvane-test-" + std::to_string(random() % 1000000000000ULL));
        std::error_code ec;
        // Returns false when the name is already taken as well as on an error; either way another
        // name is drawn, up to 100 times.
        if (std::filesystem::create_directory(candidate, ec)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory below " + base.string());
}

TempDir::~TempDir() {
    // Errors go into ec because an exception leaving a destructor would end the process.
    std::error_code ec;
    // Restore write permission first so that tests may leave read-only folders behind.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so links are excluded; otherwise the change would reach a
        // target outside the tree. The permissions are added before the increment, which is when
        // the iterator enters the folder.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // The iterator visits what lies below path_, not path_ itself.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
}

// An existing file is replaced, and content may hold zero bytes.
std::filesystem::path TempDir::Write(const std::filesystem::path& relative, std::string_view content) const {
    auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + full.string());
    return full;
}

}  // namespace kelvane::testing
