/*
 * Joins two independent readings of one in-memory archive into a single list. InspectArchive lets
 * libarchive decode the headers and data first, then unpacks the same bytes again and walks their
 * 512-byte blocks by hand to collect the extended header records. The two lists are paired by
 * position, so differing counts raise an error instead of attaching records to the wrong entry.
 * Open and header-read failures in libarchive surface as std::runtime_error carrying its message.
 */
#pragma once

// Reads tar archives (plain or gzip) with libarchive and, separately, walks their raw blocks to
// show the extended header records each entry carries. Header-only: link PkgConfig::LIBARCHIVE.

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::testing {

struct InspectedEntry {
    std::string name;
    int type = 0;  // AE_IFREG, AE_IFLNK, ...
    int mode = 0;  // permission bits
    long long uid = 0;
    long long gid = 0;
    std::string userName;
    std::string groupName;
    long long mtime = 0;
    long mtimeNanoseconds = 0;
    bool atimeSet = false;
    bool ctimeSet = false;
    std::string linkTarget;
    unsigned long deviceMajor = 0;
    unsigned long deviceMinor = 0;
    std::string data;
    std::vector<std::pair<std::string, std::string>> pax;  // records of its extended header, in order
    std::string paxHeaderName;                             // ustar name of that extended header
    char rawType = 0;                                      // type flag of its own ustar header

    // Returns the first match when a key is repeated. An absent key and an empty value both give
    // an empty string; HasPax tells them apart.
    std::string PaxValue(std::string_view key) const {
        for (const auto& [k, v] : pax)
            if (k == key) return v;
        return {};
    }
    bool HasPax(std::string_view key) const {
        for (const auto& [k, v] : pax)
            if (k == key) return true;
        return false;
    }
};

namespace detail {

// The handle reads straight from the caller's buffer, so bytes must outlive it, and the caller
// releases it with archive_read_free. With raw set, the unpacked stream appears as one entry whose
// data is the whole content.
inline archive* OpenMemory(const std::string& bytes, bool raw) {
    archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    if (raw) {
        archive_read_support_format_raw(a);
    } else {
        archive_read_support_format_tar(a);
        // Lets zero-length input open as an archive without entries instead of failing as an
        // unknown format.
        archive_read_support_format_empty(a);
    }
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        // The error text belongs to the handle, so it is copied before the handle is freed.
        std::string message = archive_error_string(a) ? archive_error_string(a) : "open failed";
        archive_read_free(a);
        throw std::runtime_error(message);
    }
    return a;
}

// Drains the entry whose header was read last; the handle keeps the position, so call it before
// moving to the next header.
inline std::string ReadData(archive* a) {
    std::string data;
    char buffer[65536];
    for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;) data.append(buffer, size_t(n));
    return data;
}

// The uncompressed bytes of a gzip stream (or the bytes themselves when not compressed).
inline std::string Decompress(const std::string& bytes) {
    // 0x1f is the first byte of the gzip signature. Input shorter than two bytes is returned as it
    // is.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1f) return bytes;
    archive* a = OpenMemory(bytes, true);
    archive_entry* e = nullptr;
    std::string data;
    if (archive_read_next_header(a, &e) == ARCHIVE_OK) data = ReadData(a);
    archive_read_free(a);
    return data;
}

struct RawEntry {
    std::string headerName;
    char type = 0;
    std::vector<std::pair<std::string, std::string>> pax;
    std::string paxHeaderName;
};

// Entries of a tar archive, each with the records of the extended header before it.
inline std::vector<RawEntry> ReadRaw(const std::string& tar) {
    std::vector<RawEntry> entries;
    // Filled over two headers: an 'x' header supplies the records, and the next header of another
    // type completes the entry.
    RawEntry pending;
    std::size_t at = 0;
    while (at + 512 <= tar.size()) {
        std::string_view block(tar.data() + at, 512);
        // A block of zeros marks the end of the archive.
        if (block.find_first_not_of('\0') == std::string_view::npos) break;
        // The name field has 100 bytes and no terminator when full, hence the bounded length.
        std::string name(block.data(), strnlen(block.data(), 100));
        // The size is octal text at offset 124: "00000001750" gives 1000.
        std::size_t size = std::stoul(std::string(block.substr(124, 11)), nullptr, 8);
        char type = block[156];
        at += 512;
        if (type == 'x') {
            pending.paxHeaderName = name;
            std::string_view records(tar.data() + at, size);
            while (!records.empty()) {
                auto blank = records.find(' ');
                // A record reads "length key=value\n", where the length counts its own digits, the
                // blank and the newline. For "11 uid=100\n" the blank is at 2, so the record is
                // the 11 - 2 - 2 = 7 characters from position 3, "uid=100".
                std::size_t length = std::stoul(std::string(records.substr(0, blank)));
                std::string_view record = records.substr(blank + 1, length - blank - 2);
                // Splitting at the first '=' keeps later ones in the value.
                auto eq = record.find('=');
                pending.pax.emplace_back(std::string(record.substr(0, eq)),
                                         std::string(record.substr(eq + 1)));
                records.remove_prefix(length);
            }
        } else {
            pending.headerName = name;
            pending.type = type;
            entries.push_back(std::move(pending));
            // Starts afresh, so an entry without an extended header does not inherit the records
            // of the one before.
            pending = RawEntry{};
        }
        // Data is padded to whole blocks: a size of 1000 advances 1024 bytes, a size of 0 none.
        at += (size + 511) / 512 * 512;
    }
    return entries;
}

}  // namespace detail

// Every entry of a tar or tar.gz held in memory, read by libarchive, with its raw extended header.
inline std::vector<InspectedEntry> InspectArchive(const std::string& bytes) {
    std::vector<InspectedEntry> entries;
    archive* a = detail::OpenMemory(bytes, false);
    archive_entry* e = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        InspectedEntry entry;
        // libarchive returns null for a missing text field, which std::string must not be built
        // from; it becomes an empty string here and below.
        entry.name = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
        entry.type = static_cast<int>(archive_entry_filetype(e));
        entry.mode = static_cast<int>(archive_entry_perm(e));
        entry.uid = archive_entry_uid(e);
        entry.gid = archive_entry_gid(e);
        entry.userName = archive_entry_uname(e) ? archive_entry_uname(e) : "";
        entry.groupName = archive_entry_gname(e) ? archive_entry_gname(e) : "";
        entry.mtime = archive_entry_mtime(e);
        entry.mtimeNanoseconds = archive_entry_mtime_nsec(e);
        entry.atimeSet = archive_entry_atime_is_set(e) != 0;
        entry.ctimeSet = archive_entry_ctime_is_set(e) != 0;
        entry.linkTarget = archive_entry_symlink(e) ? archive_entry_symlink(e) : "";
        entry.deviceMajor = static_cast<unsigned long>(archive_entry_rdevmajor(e));
        entry.deviceMinor = static_cast<unsigned long>(archive_entry_rdevminor(e));
        // Has to happen before the next header is read, because libarchive then skips data left
        // unread.
        entry.data = detail::ReadData(a);
        entries.push_back(std::move(entry));
    }
    // Any result but ARCHIVE_OK ends the loop, and of those ARCHIVE_EOF alone is a normal end. The
    // message is copied before the handle goes, and the throw waits until it is freed.
    std::string error =
        rc == ARCHIVE_EOF ? "" : (archive_error_string(a) ? archive_error_string(a) : "read failed");
    archive_read_free(a);
    if (!error.empty()) throw std::runtime_error(error);
    auto raw = detail::ReadRaw(detail::Decompress(bytes));
    if (raw.size() != entries.size()) throw std::runtime_error("raw and libarchive entry counts differ");
    for (std::size_t i = 0; i < raw.size(); ++i) {
        entries[i].pax = std::move(raw[i].pax);
        entries[i].paxHeaderName = std::move(raw[i].paxHeaderName);
        entries[i].rawType = raw[i].type;
    }
    return entries;
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string.
inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Keeps archive order and repeated names, so tests can check both.
inline std::vector<std::string> EntryNames(const std::vector<InspectedEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

}  // namespace kelvane::testing
