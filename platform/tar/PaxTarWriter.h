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
    // The same, for a caller that has already read the file's metadata: a regular file is opened
    // once and must still be the file described (see os::OpenedFile::OpenListed).
    void AddFile(const std::filesystem::path& diskPath, const std::string& entryName,
                 const os::FileMetadata& meta);
    // Adds an entry described by meta; a regular file's data is read from `data`, which must give
    // exactly meta.size bytes: fewer or more raise std::runtime_error naming shownPath.
    void AddEntry(const std::string& entryName, const os::FileMetadata& meta, ByteSource* data,
                  const std::filesystem::path& shownPath);
    // Adds a regular-file entry whose data is in memory; its size is the data's.
    void AddData(const std::string& entryName, os::FileMetadata meta, std::string_view data);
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
