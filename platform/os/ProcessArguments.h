#pragma once

#include <string>
#include <vector>

namespace kelvane::os {

// The process arguments after the program's name, as UTF-8 texts. On Windows they come from the
// UTF-16 command line, since main's own argv holds them in the ANSI code page.
std::vector<std::string> ProcessArguments(int argc, char** argv);

}  // namespace kelvane::os
