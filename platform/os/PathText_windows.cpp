/*
 * Converts between UTF-8 text and native UTF-16 paths, so names outside the ANSI code page
 * survive.
 */
#include "platform/os/PathText.h"
#include "platform/os/WideText.h"

namespace kelvane::os {

std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(WideFromUtf8(text));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    return Utf8FromWide(path.native());
}

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
    // _wfopen takes its mode as wide text too.
    return _wfopen(path.c_str(), WideFromUtf8(mode).c_str());
}

}  // namespace kelvane::os
