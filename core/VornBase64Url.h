#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvane::core::VornBase64Url {

// The base64url alphabet, in value order.
inline constexpr std::string_view Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// True for a character of the alphabet.
bool IsAlphabetCharacter(char c) noexcept;

// Strict decoding of one complete base64url text without padding. False for a character outside
// the alphabet (padding, "+", "/", white space, anything non-ASCII), for a length that no byte
// count encodes to (a last group of one character), for non-zero unused bits in the last group and
// for a result longer than the destination. On true, written is the number of bytes decoded.
// Never raises.
bool TrySafeDecodeBase64UrlChars(std::string_view chars, std::span<std::uint8_t> destination,
                                 std::size_t& written) noexcept;

// Encodes the bytes as base64url without padding. False, with nothing promised about the
// destination, when it has no room for the whole text.
bool TryEncodeBase64Url(std::span<const std::uint8_t> bytes, std::span<char> destination,
                        std::size_t& written) noexcept;

}  // namespace kelvane::core::VornBase64Url
