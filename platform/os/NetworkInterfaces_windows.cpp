/*
 * Asks Windows for its adapter list and flattens it into IPv4 and IPv6 unicast addresses. One
 * buffer holds the whole linked list, names and addresses included, so it has to outlive the walk.
 * A failed query gives an empty result.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "platform/os/NetworkInterfaces.h"
#include "platform/os/WideText.h"

namespace kelvane::os {

std::vector<InterfaceAddress> UpInterfaceAddresses() {
    std::vector<InterfaceAddress> result;
    ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // On overflow the call stores the size it needs in size, and the next round resizes to that.
    // The list can grow between calls, hence up to four tries; starting rc at the overflow code
    // lets the first one run.
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    // Reached with the overflow code too, when the fourth try was still too small.
    if (rc != NO_ERROR) return result;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) continue;
        std::string name = adapter->FriendlyName ? Utf8FromWide(adapter->FriendlyName) : std::string();
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
            const sockaddr* raw = unicast->Address.lpSockaddr;
            if (raw == nullptr) continue;
            InterfaceAddress address;
            address.InterfaceName = name;
            char text[INET6_ADDRSTRLEN] = {};
            if (raw->sa_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(raw);
                // The address is already in network byte order, so four bytes are copied unchanged
                // and the other twelve stay zero.
                std::memcpy(address.Bytes.data(), &in->sin_addr, 4);
                if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
            } else if (raw->sa_family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(raw);
                address.IsIpv6 = true;
                std::memcpy(address.Bytes.data(), &in6->sin6_addr, 16);
                if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) continue;
            } else {
                continue;
            }
            address.Text = text;
            result.push_back(std::move(address));
        }
    }
    return result;
}

}  // namespace kelvane::os
