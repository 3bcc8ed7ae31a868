#include <winsock2.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os/FileMetadata.h"
#include "platform/os/HandleMetadata_windows.h"
#include "platform/os/WideText.h"

namespace kelvane::os {
namespace {

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
// FILETIME counts in steps of 100 nanoseconds, ten million to the second.
constexpr std::int64_t kTicksPerSecond = 10000000LL;
constexpr ULONG kSymlinkTag = 0xA000000CUL;     // IO_REPARSE_TAG_SYMLINK
constexpr ULONG kMountPointTag = 0xA0000003UL;  // IO_REPARSE_TAG_MOUNT_POINT
// Flag bit of a symbolic link whose target is relative to the link's own folder.
constexpr ULONG kSymlinkRelative = 1;

// Reads the last error itself, so it must be called straight after the failed call, before another
// one can overwrite the code.
std::filesystem::filesystem_error ErrorFor(const char* what, const std::filesystem::path& path) {
    return std::filesystem::filesystem_error(
        what, path, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

// Closes the handle exactly once. Deleting the copy operations leaves no move either; OpenForQuery
// can still return one because the object is constructed directly in the caller.
class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// Opens the file itself, not what a reparse point leads to; no access right is asked for, so that
// files others hold open can still be examined.
FileHandle OpenForQuery(const std::filesystem::path& path, DWORD access) {
    // CreateFileW opens a directory only with backup semantics. Sharing read, write and delete
    // avoids a conflict with handles others already have.
    return FileHandle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
}


// The target a symbolic link or junction names; empty for other kinds of reparse point.
std::string ReparseTarget(HANDLE file, const std::filesystem::path& path) {
    // 16 KB is the largest reparse data Windows stores, so one call is enough.
    std::vector<unsigned char> buffer(16 * 1024);
    DWORD got = 0;
    if (!DeviceIoControl(file, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &got, nullptr))
        throw ErrorFor("Unable to read symbolic link", path);
    // Reads a 16-bit field at a byte offset; a field beyond the received data counts as 0.
    auto u16 = [&](std::size_t at) {
        USHORT v = 0;
        if (at + sizeof v <= got) std::memcpy(&v, buffer.data() + at, sizeof v);
        return static_cast<std::size_t>(v);
    };
    ULONG tag = 0;
    std::memcpy(&tag, buffer.data(), sizeof tag);
    // Header: tag (4), data length (2), reserved (2), then the four name offsets and lengths.
    std::size_t names = 8 + 8;
    ULONG flags = 0;
    if (tag == kSymlinkTag) {
        if (names + sizeof flags <= got) std::memcpy(&flags, buffer.data() + names, sizeof flags);
        // Symbolic links carry four bytes of flags before the names, so their names start at byte
        // 20, those of a junction at 16.
        names += sizeof flags;
    } else if (tag != kMountPointTag) {
        return {};
    }
    // Offset and length are in bytes, counted from the start of the name area. A range that leaves
    // the received data gives an empty name; a length of 8 gives four characters.
    auto name = [&](std::size_t offset, std::size_t length) {
        std::size_t at = names + offset;
        if (at + length > got) return std::wstring();
        std::wstring text(length / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), buffer.data() + at, text.size() * sizeof(wchar_t));
        return text;
    };
    std::wstring target = name(u16(12), u16(14));  // the name meant to be shown
    if (target.empty()) {
        target = name(u16(8), u16(10));
        if (target.rfind(L"\\??\\", 0) == 0) target.erase(0, 4);
    }
    std::string text = Utf8FromWide(target);
    // Only relative link targets switch to forward slashes; absolute ones and junctions keep their
    // backslashes.
    if (tag == kSymlinkTag && (flags & kSymlinkRelative) != 0)
        for (auto& c : text)
            if (c == '\\') c = '/';
    return text;
}

std::int64_t UnixSeconds(const FILETIME& time) {
    std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // Plain division would round towards zero: one tick before 1970 gives -1 here, not 0.
    std::int64_t since = ticks - kUnixEpochTicks;
    // Whole seconds, rounded down also before 1970.
    return since >= 0 ? since / kTicksPerSecond : -((-since + kTicksPerSecond - 1) / kTicksPerSecond);
}

}  // namespace

FileMetadata ReadFileMetadata(const std::filesystem::path& path) {
    FileHandle file = OpenForQuery(detail::ExtendedPath(path), 0);
    if (!file.Valid()) throw ErrorFor("Unable to examine file", path);
    return detail::MetadataFromHandle(file.Get(), path);
}

FileMetadata detail::MetadataFromHandle(void* handle, const std::filesystem::path& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) throw ErrorFor("Unable to examine file", path);

    FileMetadata meta;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        meta.kind = FileKind::SymbolicLink;
        meta.linkTarget = ReparseTarget(handle, path);
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        meta.kind = FileKind::Directory;
    } else {
        meta.kind = FileKind::Regular;
        meta.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    // Windows keeps no mode bits or numeric owners: archives get 0755 and owner 0.
    meta.permissions = 0755;
    meta.modifiedSeconds = UnixSeconds(info.ftLastWriteTime);
    meta.device = info.dwVolumeSerialNumber;
    meta.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return meta;
}

// The ids reported here are always 0 and stand for no account, so there is no name to look up.
std::string UserName(std::uint64_t) { return {}; }

std::string GroupName(std::uint64_t) { return {}; }

std::uint64_t CurrentProcessId() { return static_cast<std::uint64_t>(GetCurrentProcessId()); }

}  // namespace kelvane::os
