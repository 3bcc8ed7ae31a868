#include "platform/grpcweb/ChannelAddress.h"

namespace kelvane::grpcweb {

std::optional<ChannelAddress> ChannelAddress::Parse(std::string_view text, http::UriError* error) {
    auto parsed = http::ParseUri(text);
    if (error) *error = parsed.Error;
    if (!parsed) return std::nullopt;
    ChannelAddress address;
    static_cast<http::Uri&>(address) = std::move(*parsed.Value);
    return address;
}

}  // namespace kelvane::grpcweb
