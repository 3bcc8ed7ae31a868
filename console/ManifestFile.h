#pragma once

#include <optional>
#include <string>

namespace kelvane::console {

// The bytes of a manifest file, or none when it is larger than a manifest may be: its size is
// checked before it is read, and the read stops one byte past the bound should it grow meanwhile.
// An error of opening or reading raises core::IoError naming the path.
std::optional<std::string> ReadManifestFile(const std::string& path);

}  // namespace kelvane::console
