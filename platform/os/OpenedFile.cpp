#include "platform/os/OpenedFile.h"

#include <stdexcept>

#include "platform/os/PathText.h"
#include "platform/text/LineText.h"

namespace kelvane::os {

void CheckSameFile(const FileMetadata& opened, const FileMetadata& listed, const std::filesystem::path& path) {
    if (opened.kind == listed.kind && opened.SameFileAs(listed) && opened.size == listed.size) return;
    throw std::runtime_error("File '" + text::EscapeToOneLine(PathToUtf8(path)) + "' changed after it was listed");
}

}  // namespace kelvane::os
