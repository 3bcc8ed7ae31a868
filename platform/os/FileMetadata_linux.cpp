#include "platform/os/FileMetadata.h"
#include "platform/os/StatMetadata_linux.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace kelvane::os {
namespace {

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISLNK(mode)) return FileKind::SymbolicLink;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISBLK(mode)) return FileKind::BlockDevice;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    return FileKind::Other;
}

// The caller passes errno in, so it is read next to the call that failed.
std::filesystem::filesystem_error ErrorFor(const char* what, const std::filesystem::path& path, int error) {
    return std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

std::string detail::ReadLinkTargetAt(int directory, const char* name, const std::filesystem::path& shown,
                                     std::size_t hint) {
    std::vector<char> buffer(hint + 1 > 256 ? hint + 1 : 256);
    for (;;) {
        ssize_t got = readlinkat(directory, name, buffer.data(), buffer.size());
        if (got < 0) throw ErrorFor("Unable to read symbolic link", shown, errno);
        if (static_cast<std::size_t>(got) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(got));
        buffer.resize(buffer.size() * 2);
    }
}

FileMetadata detail::MetadataFromStat(const struct stat& st) {
    FileMetadata meta;
    meta.kind = KindOf(st.st_mode);
    meta.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    meta.userId = st.st_uid;
    meta.groupId = st.st_gid;
    meta.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    meta.size = meta.kind == FileKind::Regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (meta.kind == FileKind::CharacterDevice || meta.kind == FileKind::BlockDevice) {
        meta.deviceMajor = static_cast<std::uint32_t>(major(st.st_rdev));
        meta.deviceMinor = static_cast<std::uint32_t>(minor(st.st_rdev));
    }
    meta.device = st.st_dev;
    meta.inode = st.st_ino;
    return meta;
}

FileMetadata ReadFileMetadata(const std::filesystem::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) throw ErrorFor("Unable to examine file", path, errno);
    FileMetadata meta = detail::MetadataFromStat(st);
    if (meta.kind == FileKind::SymbolicLink)
        meta.linkTarget = detail::ReadLinkTargetAt(AT_FDCWD, path.c_str(), path, static_cast<std::size_t>(st.st_size));
    return meta;
}

std::string UserName(std::uint64_t userId) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer cannot hold the entry's strings, so it doubles and asks again. Other
    // errors leave found null and end as an empty name.
    while (getpwuid_r(static_cast<uid_t>(userId), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found != nullptr && found->pw_name != nullptr ? std::string(found->pw_name) : std::string();
}

std::string GroupName(std::uint64_t groupId) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    while (getgrgid_r(static_cast<gid_t>(groupId), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // gr_name points into the local buffer, so it has to be copied before returning.
    return found != nullptr && found->gr_name != nullptr ? std::string(found->gr_name) : std::string();
}

std::uint64_t CurrentProcessId() {
    return static_cast<std::uint64_t>(getpid());
}

}  // namespace kelvane::os
