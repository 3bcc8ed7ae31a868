#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/os/OpenedFile.h"
#include "platform/os/StatMetadata_linux.h"

namespace kelvane::os {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

FileMetadata MetadataOfHandle(int fd, const std::filesystem::path& shown) {
    struct stat st {};
    if (fstat(fd, &st) != 0) Fail("Unable to examine file", shown, errno);
    return detail::MetadataFromStat(st);
}

int OpenOrFail(int directory, const char* name, int flags, const std::filesystem::path& shown) {
    for (;;) {
        int fd = openat(directory, name, flags);
        if (fd >= 0) return fd;
        if (errno != EINTR) Fail("Unable to open file", shown, errno);
    }
}

}  // namespace

struct OpenedFile::Handle {
    int fd = -1;
    ~Handle() {
        if (fd >= 0) close(fd);
    }
};

namespace {

// Opens `name` below an open directory (AT_FDCWD: the current one) and checks on the handle that it
// is still the regular file listed.
std::unique_ptr<OpenedFile::Handle> OpenListedAt(int directory, const char* name, const std::filesystem::path& path,
                                                 const FileMetadata& listed) {
    auto handle = std::make_unique<OpenedFile::Handle>();
    handle->fd = openat(directory, name, kReadFlags | O_NOFOLLOW);
    // A link in the file's place cannot be opened without following it: it is not the file listed.
    if (handle->fd < 0 && errno == ELOOP) CheckSameFile(FileMetadata{}, listed, path);
    if (handle->fd < 0) Fail("Unable to open file", path, errno);
    CheckSameFile(MetadataOfHandle(handle->fd, path), listed, path);
    return handle;
}

}  // namespace

OpenedFile::OpenedFile() = default;
OpenedFile::~OpenedFile() = default;
OpenedFile::OpenedFile(OpenedFile&&) noexcept = default;
OpenedFile& OpenedFile::operator=(OpenedFile&&) noexcept = default;
OpenedFile::OpenedFile(std::unique_ptr<Handle> handle, std::filesystem::path path)
    : handle_(std::move(handle)), path_(std::move(path)) {}

OpenedFile OpenedFile::Open(const std::filesystem::path& path, bool followLinks) {
    auto handle = std::make_unique<Handle>();
    handle->fd = OpenOrFail(AT_FDCWD, path.c_str(), kReadFlags | (followLinks ? 0 : O_NOFOLLOW), path);
    return OpenedFile(std::move(handle), path);
}

OpenedFile OpenedFile::OpenListed(const std::filesystem::path& path, const FileMetadata& listed) {
    return OpenedFile(OpenListedAt(AT_FDCWD, path.c_str(), path, listed), path);
}

FileMetadata OpenedFile::Metadata() const {
    return MetadataOfHandle(handle_->fd, path_);
}

std::size_t OpenedFile::Read(void* buffer, std::size_t size) {
    for (;;) {
        ssize_t got = read(handle_->fd, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) Fail("Unable to read file", path_, errno);
    }
}

struct DirectoryReader::State {
    std::filesystem::path path;
    int fd = -1;
    DIR* listing = nullptr;
    ~State() {
        if (listing != nullptr) closedir(listing);  // closes fd as well
        else if (fd >= 0) close(fd);
    }
};

DirectoryReader::DirectoryReader(const std::filesystem::path& directory, const FileMetadata* expected)
    : state_(std::make_unique<State>()) {
    state_->path = directory;
    for (;;) {
        state_->fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (state_->fd >= 0 || errno != EINTR) break;
    }
    if (state_->fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) {
            // What stands there now is no directory (a link, say): not what was listed.
            if (expected) CheckSameFile(FileMetadata{}, *expected, directory);
        }
        Fail("Unable to open directory", directory, errno);
    }
    if (expected) CheckSameFile(MetadataOfHandle(state_->fd, directory), *expected, directory);
    state_->listing = fdopendir(state_->fd);
    if (state_->listing == nullptr) Fail("Unable to open directory", directory, errno);
}

DirectoryReader::~DirectoryReader() = default;

bool DirectoryReader::Next(Entry& entry) {
    for (;;) {
        errno = 0;
        dirent* item = readdir(state_->listing);
        if (item == nullptr) {
            if (errno != 0) Fail("Unable to read directory", state_->path, errno);
            return false;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        entry.name = item->d_name;
        struct stat st {};
        if (fstatat(state_->fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            Fail("Unable to examine file", PathOf(entry.name), errno);
        entry.metadata = detail::MetadataFromStat(st);
        if (entry.metadata.kind == FileKind::SymbolicLink)
            entry.metadata.linkTarget = detail::ReadLinkTargetAt(state_->fd, item->d_name, PathOf(entry.name),
                                                                 static_cast<std::size_t>(st.st_size));
        return true;
    }
}

OpenedFile DirectoryReader::OpenListed(const Entry& entry) {
    std::filesystem::path path = PathOf(entry.name);
    return OpenedFile(OpenListedAt(state_->fd, entry.name.c_str(), path, entry.metadata), path);
}

std::filesystem::path DirectoryReader::PathOf(const std::string& name) const {
    return state_->path / name;
}

}  // namespace kelvane::os
