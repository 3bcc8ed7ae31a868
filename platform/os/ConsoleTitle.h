#pragma once

#include <string_view>

namespace kelvane::os {

// Sets the title of the console that standard output writes to. Does nothing (and returns false)
// when standard output is no console or the terminal has no way to set a title. Throws
// std::system_error when the console refuses.
bool SetTerminalTitle(std::string_view title);

}  // namespace kelvane::os
