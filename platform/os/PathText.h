#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// Paths travel through the program as UTF-8 texts. These are the one place where such a text
// becomes a path of the system and back: on Windows a path built from a narrow text would read it
// in the ANSI code page, so no other code builds one that way.
namespace kelvane::os {

std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

// Opens a file with fopen's modes ("rb", "wb", ...); null with errno set when it cannot be opened.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);

}  // namespace kelvane::os
