#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::apphost {

struct FileInfo {
    bool Exists = false;
    std::string Name;          // the file name
    std::string PhysicalPath;  // the full path on disk, empty when the file has none
    std::uintmax_t Length = 0;
    std::optional<std::chrono::system_clock::time_point> LastModified;  // UTC
};

// Files below a root folder.
class IFileProvider {
  public:
    virtual ~IFileProvider() = default;
    virtual FileInfo GetFileInfo(std::string_view subpath) const = 0;
    // The whole content of an existing file; raises ConfigurationError when it cannot be read.
    virtual std::string ReadAll(const FileInfo& file) const = 0;
};

// Files of a folder on disk. A directory of the requested name does not count as an existing file.
class PhysicalFileProvider final : public IFileProvider {
  public:
    explicit PhysicalFileProvider(std::filesystem::path root) : root_(std::move(root)) {}
    FileInfo GetFileInfo(std::string_view subpath) const override;
    std::string ReadAll(const FileInfo& file) const override;
    const std::filesystem::path& Root() const { return root_; }

  private:
    std::filesystem::path root_;
};

}  // namespace kelvane::apphost
