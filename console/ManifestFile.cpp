#include "console/ManifestFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/Errors.h"
#include "manifest/AppManifestJsonSerializerContext.h"
#include "platform/os/OpenedFile.h"
#include "platform/os/PathText.h"

namespace kelvane::console {
namespace {

constexpr std::size_t kLimit = manifest::AppManifestJson::AppManifestJsonSerializerContext::MaxDocumentSize;

[[noreturn]] void ThrowReadError(const std::string& path, const std::error_code& error) {
    throw core::IoError("Could not read the file '" + path + "': " + error.message());
}

[[noreturn]] void ThrowReadError(const std::string& path, int error) {
    ThrowReadError(path, std::error_code(error, std::generic_category()));
}

// Reads up to one byte past the limit; none when the data holds more than it.
template <typename Read>
std::optional<std::string> ReadBounded(Read&& read) {
    std::string content;
    char buffer[65536];
    while (content.size() <= kLimit) {
        const std::size_t wanted = std::min(sizeof buffer, kLimit + 1 - content.size());
        const std::size_t got = read(buffer, wanted);
        content.append(buffer, got);
        if (got == 0) break;
    }
    if (content.size() > kLimit) return std::nullopt;
    return content;
}

}  // namespace

std::optional<std::string> ReadManifestFile(const std::string& path) {
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(os::PathFromUtf8(path), sizeError);
    if (!sizeError && size > kLimit) return std::nullopt;

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(os::OpenFile(os::PathFromUtf8(path), "rb"),
                                                         &std::fclose);
    if (!file) ThrowReadError(path, errno);
    auto content = ReadBounded([&](char* buffer, std::size_t wanted) {
        const std::size_t got = std::fread(buffer, 1, wanted, file.get());
        if (got < wanted && std::ferror(file.get())) ThrowReadError(path, errno);
        return got;
    });
    return content;
}

std::optional<ManifestFileContent> ReadRegularManifestFile(const std::string& path, const std::string& shownPath) {
    os::OpenedFile file;
    try {
        file = os::OpenedFile::Open(os::PathFromUtf8(path), true);
    } catch (const std::filesystem::filesystem_error& e) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(os::PathFromUtf8(path), ec)) return std::nullopt;
        ThrowReadError(shownPath, e.code());
    }
    ManifestFileContent content;
    try {
        content.metadata = file.Metadata();
        if (content.metadata.kind != os::FileKind::Regular) return std::nullopt;
        if (content.metadata.size > kLimit) return content;
        content.bytes = ReadBounded([&](char* buffer, std::size_t wanted) { return file.Read(buffer, wanted); });
    } catch (const std::filesystem::filesystem_error& e) {
        ThrowReadError(shownPath, e.code());
    }
    return content;
}

}  // namespace kelvane::console
