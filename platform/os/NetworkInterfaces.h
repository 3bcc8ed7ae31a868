#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::os {

struct InterfaceAddress {
    std::string InterfaceName;
    bool IsIpv6 = false;
    // Network byte order; an IPv4 address fills the first four bytes.
    std::array<std::uint8_t, 16> Bytes{};
    // Standard text form.
    std::string Text;
};

// Unicast addresses of the interfaces that are up, interface by interface in the order the system
// lists them.
std::vector<InterfaceAddress> UpInterfaceAddresses();

}  // namespace kelvane::os
