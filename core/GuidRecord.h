#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kelvane::core {

// The platform's GUID record. An identifier maps to it field by field (Data1 and Data2 and Data3 from
// the high half, Data4 from the bytes of the low half), so that its hyphenated text equals the
// identifier's canonical text.
struct GuidRecord {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    // The hyphenated text: 8-4-4-4-12 lowercase hexadecimal digits.
    std::string ToString() const;

    friend bool operator==(const GuidRecord&, const GuidRecord&) = default;
};

}  // namespace kelvane::core
