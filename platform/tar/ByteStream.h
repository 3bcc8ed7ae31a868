#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/os/OpenedFile.h"

namespace kelvane::tar {

// Raised when data is not in the format it claims to be (not gzip, not tar, truncated).
class DataError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void Write(const void* data, std::size_t size) = 0;
    // Finishes the stream; a sink that is destroyed without Close releases what it holds only.
    virtual void Close() = 0;
};

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes; 0 only at the end of the data.
    virtual std::size_t Read(void* buffer, std::size_t size) = 0;
};

// A file created or truncated for writing. Errors are std::filesystem::filesystem_error.
class FileSink : public ByteSink {
  public:
    explicit FileSink(const std::filesystem::path& path);
    void Write(const void* data, std::size_t size) override;
    void Close() override;

  private:
    std::filesystem::path path_;
    std::ofstream out_;
};

// A file opened read-only. Errors are std::filesystem::filesystem_error.
class FileSource : public ByteSource {
  public:
    explicit FileSource(const std::filesystem::path& path);
    std::size_t Read(void* buffer, std::size_t size) override;

  private:
    std::filesystem::path path_;
    std::ifstream in_;
};

// A file opened once (os::OpenedFile), read through its handle.
class OpenedFileSource : public ByteSource {
  public:
    explicit OpenedFileSource(os::OpenedFile file) : file_(std::move(file)) {}
    std::size_t Read(void* buffer, std::size_t size) override { return file_.Read(buffer, size); }

  private:
    os::OpenedFile file_;
};

}  // namespace kelvane::tar
