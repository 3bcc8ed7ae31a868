#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/os/FileMetadata.h"

namespace kelvane::os::detail {

// What a stat result says, the link target left empty.
FileMetadata MetadataFromStat(const struct stat& st);

// The target of the link `name` below an open directory (AT_FDCWD: the current one); `hint` is the
// size its stat gave. Raises std::filesystem::filesystem_error naming `shown`.
std::string ReadLinkTargetAt(int directory, const char* name, const std::filesystem::path& shown,
                             std::size_t hint);

}  // namespace kelvane::os::detail
