#pragma once

#include <sys/stat.h>

#include "platform/os/FileMetadata.h"

namespace kelvane::os::detail {

// What a stat result says, the link target left empty.
FileMetadata MetadataFromStat(const struct stat& st);

}  // namespace kelvane::os::detail
