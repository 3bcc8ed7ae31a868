#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvane::os {

// Fills the buffer from the system's cryptographically secure random source. Safe to call from
// any number of threads at once. Raises std::system_error when the source fails; the buffer's
// content is then unspecified.
void FillSecureRandom(std::span<std::uint8_t> buffer);

}  // namespace kelvane::os
