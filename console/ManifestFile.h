#pragma once

#include <optional>
#include <string>

#include "platform/os/FileMetadata.h"

namespace kelvane::console {

// The bytes of a manifest file, or none when it is larger than a manifest may be: its size is
// checked before it is read, and the read stops one byte past the bound should it grow meanwhile.
// An error of opening or reading raises core::IoError naming the path.
std::optional<std::string> ReadManifestFile(const std::string& path);

// A manifest file opened once and read through that handle: what it says of itself and its bytes
// (none when larger than a manifest may be).
struct ManifestFileContent {
    os::FileMetadata metadata;
    std::optional<std::string> bytes;
};

// Opens the manifest following links but never waiting (a FIFO opens at once), and reads it when
// the handle shows a regular file. None when there is no regular file at the path; an error of
// opening an existing file or of reading raises core::IoError naming shownPath.
std::optional<ManifestFileContent> ReadRegularManifestFile(const std::string& path, const std::string& shownPath);

}  // namespace kelvane::console
