/*
 * Prints the fields as zero-padded lowercase hexadecimal, so a Data1 of 0x1a becomes 0000001a and
 * the text has 36 characters.
 */
#include "core/GuidRecord.h"

#include <fmt/format.h>

namespace kelvane::core {

std::string GuidRecord::ToString() const {
    return fmt::format("{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", Data1, Data2,
                       Data3, Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
}

}  // namespace kelvane::core
