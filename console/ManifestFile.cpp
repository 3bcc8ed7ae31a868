#include "console/ManifestFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/Errors.h"
#include "manifest/AppManifestJsonSerializerContext.h"
#include "platform/os/PathText.h"

namespace kelvane::console {
namespace {

[[noreturn]] void ThrowReadError(const std::string& path, int error) {
    throw core::IoError("Could not read the file '" + path + "': " + std::generic_category().message(error));
}

}  // namespace

std::optional<std::string> ReadManifestFile(const std::string& path) {
    constexpr std::size_t limit =
        manifest::AppManifestJson::AppManifestJsonSerializerContext::MaxDocumentSize;
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(os::PathFromUtf8(path), sizeError);
    if (!sizeError && size > limit) return std::nullopt;

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(os::OpenFile(os::PathFromUtf8(path), "rb"),
                                                         &std::fclose);
    if (!file) ThrowReadError(path, errno);
    std::string content;
    char buffer[65536];
    while (content.size() <= limit) {
        const std::size_t wanted = std::min(sizeof buffer, limit + 1 - content.size());
        const std::size_t got = std::fread(buffer, 1, wanted, file.get());
        content.append(buffer, got);
        if (got < wanted) break;
    }
    if (std::ferror(file.get())) ThrowReadError(path, errno);
    if (content.size() > limit) return std::nullopt;
    return content;
}

}  // namespace kelvane::console
