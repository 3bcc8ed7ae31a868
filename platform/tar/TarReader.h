#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tar/ByteStream.h"

struct archive;

namespace kelvane::tar {

enum class EntryType {
    Regular,
    Directory,
    SymbolicLink,
    HardLink,
    CharacterDevice,
    BlockDevice,
    Fifo,
    Other
};

struct TarEntry {
    std::string path;
    EntryType type = EntryType::Other;
    std::int64_t size = 0;
    std::uint32_t mode = 0;
    std::int64_t userId = 0;
    std::int64_t groupId = 0;
    std::string userName;
    std::string groupName;
    std::int64_t modifiedSeconds = 0;
    std::string linkTarget;
};

// Reads a tar archive (V7, ustar, pax or GNU) entry by entry from a stream, holding one block of it
// at a time. Errors of the archive are DataError; errors of the source pass through unchanged.
class TarReader {
  public:
    explicit TarReader(ByteSource& source);
    TarReader(const TarReader&) = delete;
    TarReader& operator=(const TarReader&) = delete;

    // Moves to the next entry; false at the end of the archive.
    bool Next(TarEntry& entry);
    // Reads the current entry's data; 0 at its end.
    std::size_t ReadData(void* buffer, std::size_t size);
    // The rest of the current entry's data, or none when it holds more than limit bytes; reading
    // stops one byte past the limit.
    std::optional<std::string> ReadAllData(std::size_t limit);

  private:
    [[noreturn]] void Fail();
    static std::ptrdiff_t ReadCallback(archive* a, void* self, const void** buffer);

    // Frees the reader with libarchive's own function, whose header stays out of this one.
    struct ReleaseArchive {
        void operator()(archive* a) const noexcept;
    };

    ByteSource& source_;
    std::vector<char> buffer_;
    std::exception_ptr sourceError_;
    // Last, so that it is freed before the buffer it reads into.
    std::unique_ptr<archive, ReleaseArchive> archive_;
};

}  // namespace kelvane::tar
