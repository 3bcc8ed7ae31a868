#include <winsock2.h>

#include <windows.h>

#include <shellapi.h>

#include "platform/os/ProcessArguments.h"
#include "platform/os/WideText.h"

namespace kelvane::os {

std::vector<std::string> ProcessArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        // Without the wide form the narrow one is still better than nothing.
        if (argc < 1 || argv == nullptr) return {};
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace kelvane::os
