#include "platform/tar/TarReader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

namespace kelvane::tar {
namespace {

// A hard link is told by its link target, so that test precedes the file type, which could class
// the same entry as Regular.
EntryType TypeOf(archive_entry* entry) {
    if (archive_entry_hardlink(entry) != nullptr) return EntryType::HardLink;
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            return EntryType::Regular;
        case AE_IFDIR:
            return EntryType::Directory;
        case AE_IFLNK:
            return EntryType::SymbolicLink;
        case AE_IFCHR:
            return EntryType::CharacterDevice;
        case AE_IFBLK:
            return EntryType::BlockDevice;
        case AE_IFIFO:
            return EntryType::Fifo;
        default:
            return EntryType::Other;
    }
}

// libarchive gives null for a name it cannot convert to UTF-8; the unconverted form is next, and
// "" last, since a std::string cannot be built from null.
std::string Text(const char* utf8, const char* local) {
    if (utf8 != nullptr) return utf8;
    return local != nullptr ? local : "";
}

}  // namespace

TarReader::TarReader(ByteSource& source)
    : source_(source), buffer_(256 * 1024), archive_(archive_read_new()) {
    if (!archive_) throw std::bad_alloc();
    archive_read_support_format_tar(archive_.get());
    // Lets a source of zero bytes read as an archive without entries.
    archive_read_support_format_empty(archive_.get());
    // The callback gets this as its data, so the reader must stay at one address.
    if (archive_read_open(archive_.get(), this, nullptr, &TarReader::ReadCallback, nullptr) != ARCHIVE_OK)
        Fail();
}

void TarReader::ReleaseArchive::operator()(archive* a) const noexcept {
    archive_read_free(a);
}

std::ptrdiff_t TarReader::ReadCallback(archive*, void* self, const void** buffer) {
    auto* reader = static_cast<TarReader*>(self);
    try {
        std::size_t got = reader->source_.Read(reader->buffer_.data(), reader->buffer_.size());
        *buffer = reader->buffer_.data();
        return static_cast<std::ptrdiff_t>(got);
    } catch (...) {
        // A C++ exception must not unwind through libarchive's C frames. Returning -1 reports
        // failure, where 0 would mean the end of the input.
        reader->sourceError_ = std::current_exception();
        return -1;
    }
}

void TarReader::Fail() {
    if (sourceError_) std::rethrow_exception(sourceError_);
    const char* message = archive_error_string(archive_.get());
    throw DataError(std::string("Invalid tar data: ") + (message != nullptr ? message : "unknown error"));
}

bool TarReader::Next(TarEntry& entry) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(archive_.get(), &e);
    if (rc == ARCHIVE_EOF) return false;
    // ARCHIVE_WARN itself passes: the entry is still usable.
    if (rc < ARCHIVE_WARN || sourceError_) Fail();
    // Clears what a reused entry holds, such as the linkTarget of the previous link.
    entry = TarEntry{};
    entry.path = Text(archive_entry_pathname_utf8(e), archive_entry_pathname(e));
    entry.type = TypeOf(e);
    entry.size = archive_entry_size(e);
    entry.mode = static_cast<std::uint32_t>(archive_entry_perm(e));
    entry.userId = archive_entry_uid(e);
    entry.groupId = archive_entry_gid(e);
    entry.userName = Text(archive_entry_uname_utf8(e), archive_entry_uname(e));
    entry.groupName = Text(archive_entry_gname_utf8(e), archive_entry_gname(e));
    entry.modifiedSeconds = archive_entry_mtime(e);
    if (entry.type == EntryType::SymbolicLink)
        entry.linkTarget = Text(archive_entry_symlink_utf8(e), archive_entry_symlink(e));
    if (entry.type == EntryType::HardLink)
        entry.linkTarget = Text(archive_entry_hardlink_utf8(e), archive_entry_hardlink(e));
    return true;
}

std::size_t TarReader::ReadData(void* buffer, std::size_t size) {
    la_ssize_t got = archive_read_data(archive_.get(), buffer, size);
    // Stricter than Next: a warning is negative too and fails here.
    if (got < 0 || sourceError_) Fail();
    return static_cast<std::size_t>(got);
}

std::optional<std::string> TarReader::ReadAllData(std::size_t limit) {
    std::string data;
    char chunk[64 * 1024];
    while (data.size() <= limit) {
        const std::size_t got = ReadData(chunk, std::min(sizeof chunk, limit + 1 - data.size()));
        if (got == 0) return data;
        data.append(chunk, got);
    }
    return std::nullopt;
}

}  // namespace kelvane::tar
