#pragma once

#include <filesystem>

#include "platform/os/FileMetadata.h"

namespace kelvane::os::detail {

// What an open handle says of its file; a reparse point's target is read when the handle is one.
FileMetadata MetadataFromHandle(void* handle, const std::filesystem::path& path);

// The path in the form that lifts the length limit and that no layer rewrites: "\\?\C:\...",
// "\\?\UNC\server\share\..."; a path given as "\\?\..." or "\\.\..." stays as it is.
std::filesystem::path ExtendedPath(const std::filesystem::path& path);

}  // namespace kelvane::os::detail
