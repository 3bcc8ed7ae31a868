#include "platform/os/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace kelvane::os {

void FillSecureRandom(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // getrandom may return fewer bytes than asked for (large requests, signals).
        const ssize_t got = ::getrandom(buffer.data() + done, buffer.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace kelvane::os
