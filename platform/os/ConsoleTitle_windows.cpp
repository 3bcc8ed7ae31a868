#include <winsock2.h>
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/os/ConsoleTitle.h"
#include "platform/os/Terminfo.h"
#include "platform/os/WideText.h"

namespace kelvane::os {

// The console keeps its window title apart from the output, so it is set whether or not standard
// output is redirected; a console that refuses it is the error case.
bool SetTerminalTitle(std::string_view title) {
    std::string text = SanitizeTitle(title);
    std::wstring wide = WideFromUtf8(text);
    if (!SetConsoleTitleW(wide.c_str()))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "Unable to set the console title");
    return true;
}

}  // namespace kelvane::os
