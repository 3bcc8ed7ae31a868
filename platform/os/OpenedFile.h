#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/os/FileMetadata.h"

namespace kelvane::os {

// A file opened for reading once, and examined and read through that one handle, so that what is
// checked is what is read, whatever later happens to its name.
class OpenedFile {
  public:
    OpenedFile();
    ~OpenedFile();
    OpenedFile(OpenedFile&&) noexcept;
    OpenedFile& operator=(OpenedFile&&) noexcept;

    // Opens without waiting: a FIFO or a device opens at once instead of blocking the caller, and
    // its metadata then tells what it is. With followLinks false, a symbolic link in the last part
    // of the path is not followed (on Windows: a reparse point is opened itself).
    // Raises std::filesystem::filesystem_error ("Unable to open file").
    static OpenedFile Open(const std::filesystem::path& path, bool followLinks);
    // Opens a file the caller has listed and checks on the handle that it is still that regular
    // file (the same file on the same device, of the same size); raises std::runtime_error naming
    // it when it is not.
    static OpenedFile OpenListed(const std::filesystem::path& path, const FileMetadata& listed);

    // What the file system says of the open file.
    FileMetadata Metadata() const;
    // Up to size bytes; 0 only at the end. Raises std::filesystem::filesystem_error
    // ("Unable to read file").
    std::size_t Read(void* buffer, std::size_t size);
    const std::filesystem::path& Path() const { return path_; }

    struct Handle;

  private:
    OpenedFile(std::unique_ptr<Handle> handle, std::filesystem::path path);
    friend class DirectoryReader;

    std::unique_ptr<Handle> handle_;
    std::filesystem::path path_;
};

// Raises std::runtime_error naming the file unless `opened` is the regular file `listed` describes.
void CheckSameFile(const FileMetadata& opened, const FileMetadata& listed, const std::filesystem::path& path);

// Lists one directory through a handle held open, and opens its files through that handle, so
// that what is listed, examined and read are the directory's own entries, even should its path
// come to lead elsewhere meanwhile.
class DirectoryReader {
  public:
    struct Entry {
        std::string name;  // UTF-8
        FileMetadata metadata;  // read without following a symbolic link
    };

    // Opens a directory without following a link in the last part of its path; with `expected`,
    // raises std::runtime_error unless the directory opened is that one. Errors of opening are
    // std::filesystem::filesystem_error.
    explicit DirectoryReader(const std::filesystem::path& directory, const FileMetadata* expected = nullptr);
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // The next entry in the order the file system lists them, "." and ".." left out; false at the
    // end. Raises std::filesystem::filesystem_error.
    bool Next(Entry& entry);
    // Opens a listed entry as OpenedFile::OpenListed does, through this directory's handle.
    OpenedFile OpenListed(const Entry& entry);
    // The entry's path below the directory.
    std::filesystem::path PathOf(const std::string& name) const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace kelvane::os
