/*
 * Hands text to the C stream byte for byte and offers the C++ library's own standard streams, with
 * no conversion.
 */
#include "platform/os/ConsoleOutput.h"

#include <iostream>

namespace kelvane::os {

void WriteText(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::ostream& StandardOutput() {
    return std::cout;
}

std::ostream& StandardError() {
    return std::cerr;
}

}  // namespace kelvane::os
