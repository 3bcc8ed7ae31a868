/*
 * Copies argv without its first entry; argc 1 gives an empty list.
 */
#include "platform/os/ProcessArguments.h"

namespace kelvane::os {

std::vector<std::string> ProcessArguments(int argc, char** argv) {
    if (argc < 1 || argv == nullptr) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace kelvane::os
