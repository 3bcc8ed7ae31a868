#include <winsock2.h>
#include <windows.h>

#include <system_error>

#include "platform/os/HandleMetadata_windows.h"
#include "platform/os/OpenedFile.h"
#include "platform/os/WideText.h"

namespace kelvane::os {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, DWORD error) {
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(static_cast<int>(error), std::system_category()));
}

}  // namespace

struct OpenedFile::Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

OpenedFile::OpenedFile() = default;
OpenedFile::~OpenedFile() = default;
OpenedFile::OpenedFile(OpenedFile&&) noexcept = default;
OpenedFile& OpenedFile::operator=(OpenedFile&&) noexcept = default;
OpenedFile::OpenedFile(std::unique_ptr<Handle> handle, std::filesystem::path path)
    : handle_(std::move(handle)), path_(std::move(path)) {}

OpenedFile OpenedFile::Open(const std::filesystem::path& path, bool followLinks) {
    auto handle = std::make_unique<Handle>();
    // Opening the reparse point itself, when links are not followed: its metadata then says so.
    handle->h = CreateFileW(detail::ExtendedPath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (handle->h == INVALID_HANDLE_VALUE) Fail("Unable to open file", path, GetLastError());
    return OpenedFile(std::move(handle), path);
}

OpenedFile OpenedFile::OpenListed(const std::filesystem::path& path, const FileMetadata& listed) {
    OpenedFile file = Open(path, false);
    CheckSameFile(file.Metadata(), listed, path);
    return file;
}

FileMetadata OpenedFile::Metadata() const {
    return detail::MetadataFromHandle(handle_->h, path_);
}

std::size_t OpenedFile::Read(void* buffer, std::size_t size) {
    DWORD got = 0;
    DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(handle_->h, buffer, want, &got, nullptr)) Fail("Unable to read file", path_, GetLastError());
    return got;
}

struct DirectoryReader::State {
    std::filesystem::path path;
    HANDLE directory = INVALID_HANDLE_VALUE;
    HANDLE find = INVALID_HANDLE_VALUE;
    bool started = false;
    WIN32_FIND_DATAW found{};
    ~State() {
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
        if (directory != INVALID_HANDLE_VALUE) CloseHandle(directory);
    }
};

DirectoryReader::DirectoryReader(const std::filesystem::path& directory, const FileMetadata* expected)
    : state_(std::make_unique<State>()) {
    state_->path = directory;
    const std::wstring extended = detail::ExtendedPath(directory).native();
    // Held without leave to delete or rename, so that the path keeps naming this directory while
    // it is listed.
    state_->directory = CreateFileW(extended.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
    if (state_->directory == INVALID_HANDLE_VALUE) Fail("Unable to open directory", directory, GetLastError());
    FileMetadata meta = detail::MetadataFromHandle(state_->directory, directory);
    if (expected) CheckSameFile(meta, *expected, directory);
    if (meta.kind != FileKind::Directory)
        Fail("Unable to open directory", directory, ERROR_DIRECTORY);
    std::wstring pattern = extended;
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    state_->find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &state_->found, FindExSearchNameMatch,
                                    nullptr, 0);
    if (state_->find == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND)
        Fail("Unable to read directory", directory, GetLastError());
}

DirectoryReader::~DirectoryReader() = default;

bool DirectoryReader::Next(Entry& entry) {
    for (;;) {
        if (state_->find == INVALID_HANDLE_VALUE) return false;
        if (state_->started && !FindNextFileW(state_->find, &state_->found)) {
            DWORD error = GetLastError();
            if (error == ERROR_NO_MORE_FILES) return false;
            Fail("Unable to read directory", state_->path, error);
        }
        state_->started = true;
        std::wstring name = state_->found.cFileName;
        if (name == L"." || name == L"..") continue;
        entry.name = Utf8FromWide(name);
        entry.metadata = ReadFileMetadata(state_->path / name);
        return true;
    }
}

OpenedFile DirectoryReader::OpenListed(const Entry& entry) {
    return OpenedFile::OpenListed(PathOf(entry.name), entry.metadata);
}

std::filesystem::path DirectoryReader::PathOf(const std::string& name) const {
    return state_->path / WideFromUtf8(name);
}

}  // namespace kelvane::os
