#include "core/VornBase64Url.h"

#include <array>

namespace kelvane::core::VornBase64Url {
namespace {

// Real entries run from 0 to 63, so a negative marker cannot clash with one.
constexpr std::int8_t NotInAlphabet = -1;

constexpr std::array<std::int8_t, 256> BuildValues() {
    std::array<std::int8_t, 256> values{};
    values.fill(NotInAlphabet);
    for (std::size_t i = 0; i < Alphabet.size(); ++i) {
        // Plain char may be signed, so the cast keeps the index within 0 to 255.
        values[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}

constexpr std::array<std::int8_t, 256> Values = BuildValues();

// Call only for a character already found in the alphabet; the marker would turn into 0xFFFFFFFF
// here and spoil the combined bits.
std::uint32_t ValueOf(char c) noexcept {
    return static_cast<std::uint32_t>(Values[static_cast<unsigned char>(c)]);
}

}  // namespace

bool IsAlphabetCharacter(char c) noexcept {
    return Values[static_cast<unsigned char>(c)] != NotInAlphabet;
}

bool TrySafeDecodeBase64UrlChars(std::string_view chars, std::span<std::uint8_t> destination,
                                 std::size_t& written) noexcept {
    written = 0;
    for (const char c : chars) {
        if (!IsAlphabetCharacter(c)) {
            return false;
        }
    }
    const std::size_t fullGroups = chars.size() / 4;
    const std::size_t rest = chars.size() % 4;
    if (rest == 1) {
        return false;
    }
    const std::size_t length = fullGroups * 3 + (rest == 0 ? 0 : rest - 1);
    if (length > destination.size()) {
        return false;
    }

    std::size_t out = 0;
    std::size_t in = 0;
    for (std::size_t group = 0; group < fullGroups; ++group, in += 4) {
        const std::uint32_t bits = ValueOf(chars[in]) << 18 | ValueOf(chars[in + 1]) << 12 |
                                   ValueOf(chars[in + 2]) << 6 | ValueOf(chars[in + 3]);
        destination[out++] = static_cast<std::uint8_t>(bits >> 16);
        destination[out++] = static_cast<std::uint8_t>(bits >> 8);
        destination[out++] = static_cast<std::uint8_t>(bits);
    }
    if (rest == 2) {
        const std::uint32_t second = ValueOf(chars[in + 1]);
        if ((second & 0x0F) != 0) {
            return false;
        }
        destination[out++] = static_cast<std::uint8_t>(ValueOf(chars[in]) << 2 | second >> 4);
    } else if (rest == 3) {
        const std::uint32_t third = ValueOf(chars[in + 2]);
        if ((third & 0x03) != 0) {
            return false;
        }
        const std::uint32_t bits = ValueOf(chars[in]) << 12 | ValueOf(chars[in + 1]) << 6 | third;
        destination[out++] = static_cast<std::uint8_t>(bits >> 10);
        destination[out++] = static_cast<std::uint8_t>(bits >> 2);
    }
    written = out;
    return true;
}

bool TryEncodeBase64Url(std::span<const std::uint8_t> bytes, std::span<char> destination,
                        std::size_t& written) noexcept {
    written = 0;
    const std::size_t rest = bytes.size() % 3;
    // One leftover byte needs two characters and two need three, so 16 bytes take 5 * 4 + 2 = 22.
    const std::size_t length = bytes.size() / 3 * 4 + (rest == 0 ? 0 : rest + 1);
    if (length > destination.size()) {
        return false;
    }
    std::size_t out = 0;
    std::size_t in = 0;
    for (; in + 3 <= bytes.size(); in += 3) {
        const std::uint32_t bits =
            std::uint32_t{bytes[in]} << 16 | std::uint32_t{bytes[in + 1]} << 8 | bytes[in + 2];
        destination[out++] = Alphabet[bits >> 18];
        destination[out++] = Alphabet[bits >> 12 & 0x3F];
        destination[out++] = Alphabet[bits >> 6 & 0x3F];
        destination[out++] = Alphabet[bits & 0x3F];
    }
    if (rest == 1) {
        // Shifting by 4 pads the 8 bits to 12 with zeros, the form the decoder insists on. Byte 1
        // becomes 16, written as "AQ".
        const std::uint32_t bits = std::uint32_t{bytes[in]} << 4;
        destination[out++] = Alphabet[bits >> 6];
        destination[out++] = Alphabet[bits & 0x3F];
    } else if (rest == 2) {
        // Pads 16 bits to 18, enough for three characters.
        const std::uint32_t bits = (std::uint32_t{bytes[in]} << 8 | bytes[in + 1]) << 2;
        destination[out++] = Alphabet[bits >> 12];
        destination[out++] = Alphabet[bits >> 6 & 0x3F];
        destination[out++] = Alphabet[bits & 0x3F];
    }
    written = out;
    return true;
}

}  // namespace kelvane::core::VornBase64Url
