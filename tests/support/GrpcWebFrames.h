#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane::testing {

// A frame of the gRPC-Web body: a flag byte, the 4-byte big-endian length, the payload.
inline std::string GrpcWebFrame(std::string_view payload, unsigned char flags = 0) {
    std::string frame(5, '\0');
    frame[0] = static_cast<char>(flags);
    const auto n = static_cast<std::uint32_t>(payload.size());
    frame[1] = static_cast<char>(n >> 24);
    frame[2] = static_cast<char>(n >> 16);
    frame[3] = static_cast<char>(n >> 8);
    frame[4] = static_cast<char>(n);
    return frame.append(payload);
}

// The trailer frame holding an HTTP/1-style header block.
inline std::string TrailerFrame(std::string_view block) {
    return GrpcWebFrame(block, 0x80);
}

}  // namespace kelvane::testing
