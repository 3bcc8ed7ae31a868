#include "platform/os/UniqueFiles.h"

#include <array>
#include <cstdint>

#include "platform/os/SecureRandom.h"

namespace kelvane::os {

std::string RandomNameSuffix() {
    static constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<std::uint8_t, 6> bytes{};
    FillSecureRandom(bytes);
    std::string suffix;
    // 62 letters: the slight bias of the modulo does not matter for a name.
    for (auto b : bytes) suffix += kLetters[b % kLetters.size()];
    return suffix;
}

}  // namespace kelvane::os
