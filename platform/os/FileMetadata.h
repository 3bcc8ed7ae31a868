#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kelvane::os {

enum class FileKind { Regular, Directory, SymbolicLink, Fifo, CharacterDevice, BlockDevice, Socket, Other };

// What the file system says of one file, read without following a symbolic link.
struct FileMetadata {
    FileKind kind = FileKind::Other;
    std::uint32_t permissions = 0;  // the low twelve mode bits
    std::uint64_t userId = 0;
    std::uint64_t groupId = 0;
    std::int64_t modifiedSeconds = 0;  // whole seconds since the Unix epoch
    std::uint64_t size = 0;            // data size of a regular file, 0 for every other kind
    std::uint32_t deviceMajor = 0;     // for character and block devices
    std::uint32_t deviceMinor = 0;
    std::string linkTarget;  // for a symbolic link
    // Identity of the file on its device, for telling whether two paths are one file.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool SameFileAs(const FileMetadata& other) const {
        return device == other.device && inode == other.inode;
    }
};

// Raises std::filesystem::filesystem_error when the file cannot be examined.
FileMetadata ReadFileMetadata(const std::filesystem::path& path);

// Account names of numeric ids; empty when the id has no name.
std::string UserName(std::uint64_t userId);
std::string GroupName(std::uint64_t groupId);

// The running process's id.
std::uint64_t CurrentProcessId();

}  // namespace kelvane::os
