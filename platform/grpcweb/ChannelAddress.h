#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::grpcweb {

// An absolute address: scheme "://" [userinfo "@"] host [":" port] [path, query, fragment].
// Calls go to the origin, scheme://host[:port]; the rest is not used.
struct ChannelAddress {
    std::string Scheme;  // lower case
    std::string Host;    // as written; an IPv6 literal keeps its brackets
    std::optional<int> Port;

    // No address when the text is not an absolute URI with a host.
    static std::optional<ChannelAddress> Parse(std::string_view text);
    std::string Origin() const;
};

}  // namespace kelvane::grpcweb
