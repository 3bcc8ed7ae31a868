#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/os/FileMetadata.h"
#include "platform/tar/ByteStream.h"

namespace kelvane::tar {

// Writes a tar archive in the pax interchange format. Every entry is written from a file on disk
// and preceded by an extended header holding "path" and "mtime" ("linkpath" for a symbolic link,
// other keywords only where a value does not fit its ustar field).
class PaxTarWriter {
  public:
    explicit PaxTarWriter(ByteSink& target);
    PaxTarWriter(const PaxTarWriter&) = delete;
    PaxTarWriter& operator=(const PaxTarWriter&) = delete;

    // Adds the file at diskPath (not following a symbolic link) under entryName. Raises
    // std::invalid_argument for an entry name that is empty, begins with "/" or holds a ".."
    // segment, and std::runtime_error for a socket.
    void AddFile(const std::filesystem::path& diskPath, const std::string& entryName);
    // The same, for a caller that has already read the file's metadata.
    void AddFile(const std::filesystem::path& diskPath, const std::string& entryName,
                 const os::FileMetadata& meta);
    // Writes the end-of-archive blocks; the target stays open.
    void Close();

    static bool IsSafeEntryName(std::string_view name);

  private:
    const std::string& UserNameOf(std::uint64_t id);
    const std::string& GroupNameOf(std::uint64_t id);
    void WriteBlockPadding(std::uint64_t size);

    ByteSink& target_;
    std::string processId_;
    std::map<std::uint64_t, std::string> userNames_;
    std::map<std::uint64_t, std::string> groupNames_;
    bool closed_ = false;
};

}  // namespace kelvane::tar
