/*
 * Fills the buffer from the system's preferred generator in chunks of at most 0x40000000 bytes,
 * which keeps each length within a ULONG. An empty buffer makes no call, and a negative status
 * throws.
 */
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <system_error>

#include "platform/os/SecureRandom.h"

namespace kelvane::os {

void FillSecureRandom(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // One call takes at most a ULONG's worth of bytes.
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(buffer.size() - done, 0x40000000));
        NTSTATUS status = BCryptGenRandom(nullptr, buffer.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0)
            throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
        done += chunk;
    }
}

}  // namespace kelvane::os
