#pragma once

#include <cstdio>
#include <ostream>
#include <string_view>

namespace kelvane::os {

// Writes UTF-8 text to a C stream. A file or a pipe receives the bytes unchanged; a Windows console
// receives the text as UTF-16, so that it shows the same letters whatever its code page.
void WriteText(std::FILE* stream, std::string_view text);

// Standard output and standard error as C++ streams that write through WriteText, in step with
// what the C streams write.
std::ostream& StandardOutput();
std::ostream& StandardError();

}  // namespace kelvane::os
