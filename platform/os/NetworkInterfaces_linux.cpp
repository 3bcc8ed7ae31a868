/*
 * Lists the IPv4 and IPv6 addresses of running interfaces in two passes: the first collects
 * addresses and notes each interface name once, the second regroups the addresses by that order of
 * names.
 */
#include "platform/os/NetworkInterfaces.h"

#include "platform/os/CHandle.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace kelvane::os {

std::vector<InterfaceAddress> UpInterfaceAddresses() {
    std::vector<InterfaceAddress> found;
    ifaddrs* first = nullptr;
    if (::getifaddrs(&first) != 0) return found;
    CHandle<ifaddrs, ::freeifaddrs> list(first);
    std::vector<std::string> order;  // interfaces in the order the system lists them
    for (ifaddrs* it = list.get(); it != nullptr; it = it->ifa_next) {
        if (it->ifa_name == nullptr) continue;
        // Names are noted before the filters below, so an interface keeps the place of its first
        // entry even when that entry has no address or belongs to another family.
        if (std::find(order.begin(), order.end(), it->ifa_name) == order.end())
            order.emplace_back(it->ifa_name);
        if (it->ifa_addr == nullptr) continue;
        // IFF_UP is the administrative state and IFF_RUNNING the operational one; both are
        // required, so an enabled port without a link is left out.
        if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_RUNNING) == 0) continue;
        InterfaceAddress address;
        address.InterfaceName = it->ifa_name;
        char text[INET6_ADDRSTRLEN] = {};
        if (it->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
            std::memcpy(address.Bytes.data(), &in->sin_addr, 4);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
        } else if (it->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
            address.IsIpv6 = true;
            std::memcpy(address.Bytes.data(), &in6->sin6_addr, 16);
            if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) continue;
        } else {
            continue;
        }
        address.Text = text;
        found.push_back(std::move(address));
    }
    std::vector<InterfaceAddress> result;
    result.reserve(found.size());
    // Entries eth0/IPv4, lo/IPv4, eth0/IPv6 come out as eth0/IPv4, eth0/IPv6, lo/IPv4; within one
    // interface the system's order stays.
    for (const auto& name : order)
        for (auto& address : found)
            if (address.InterfaceName == name) result.push_back(std::move(address));
    return result;
}

}  // namespace kelvane::os
