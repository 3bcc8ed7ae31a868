#pragma once

#include <string>
#include <string_view>

// Windows speaks UTF-16; the program's texts are UTF-8. Used by the Windows sides only.
namespace kelvane::os {

std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

}  // namespace kelvane::os
