#pragma once

#include "core/VornGuidInternals.h"

#include <fmt/format.h>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kelvane::core {

// The operations of every identifier type, VornGuid and each typed identifier. Self is the
// identifier type itself: two identifiers compare and are equal only when they are of the same
// type, so an AppGuid never meets a ChannelGuid or a VornGuid by accident.
template <typename Self>
class VornGuidBase {
  public:
    // The empty identifier (both halves zero).
    constexpr VornGuidBase() noexcept = default;
    constexpr VornGuidBase(std::uint64_t high64, std::uint64_t low64) noexcept : value_{high64, low64} {}
    constexpr explicit VornGuidBase(VornGuidValue value) noexcept : value_(value) {}

    constexpr VornGuidValue GetValue() const noexcept { return value_; }
    constexpr std::uint64_t High64() const noexcept { return value_.High64; }
    constexpr std::uint64_t Low64() const noexcept { return value_.Low64; }
    constexpr bool IsEmpty() const noexcept { return value_ == VornGuidValue{}; }

    // The kind tag in byte 7, as stored; nothing checks it against the identifier's type.
    constexpr std::uint8_t KindTag() const noexcept { return static_cast<std::uint8_t>(value_.High64); }

    // The canonical text: 36 lowercase hexadecimal characters in groups 8-4-4-4-12.
    std::string ToString() const { return VornGuidInternals::ToCanonicalText(value_); }

    // The canonical text for an absent format, the 22-character compact text for any present one.
    std::string ToString(std::optional<std::string_view> format) const {
        return VornGuidExtensions::ToStringFormat(static_cast<const Self&>(*this), format);
    }

    // The 16-byte big-endian form; the destination must be exactly 16 bytes.
    void ToBytes(std::span<std::uint8_t> destination) const {
        VornGuidInternals::WriteBytes(value_, destination);
    }
    std::array<std::uint8_t, 16> ToBytes() const {
        std::array<std::uint8_t, 16> bytes{};
        VornGuidInternals::WriteBytes(value_, bytes);
        return bytes;
    }

    GuidRecord ToGuid() const noexcept { return VornGuidInternals::ConvertToGuid(value_); }

    constexpr bool Equals(const Self& other) const noexcept { return value_ == other.GetValue(); }

    // -1, 0 or 1 in the unsigned order of the 128-bit number.
    constexpr int CompareTo(const Self& other) const noexcept {
        return VornGuidInternals::CompareValues(value_, other.GetValue());
    }

    // The low 32 bits of the low half, as a signed number.
    constexpr std::int32_t GetHashCode() const noexcept {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value_.Low64));
    }

    static Self FromBytes(std::span<const std::uint8_t> bytes) {
        return Self(VornGuidInternals::FromReadOnlySpan(bytes));
    }
    static Self FromGuid(const GuidRecord& guid) noexcept {
        return Self(VornGuidInternals::ConvertFromGuid(guid));
    }

    // Raises ArgumentError "Invalid format: " followed by the input for a text that is no identifier.
    static Self Parse(std::string_view input) { return VornGuidInternals::ParseAs<Self>(input); }
    static bool TryParse(std::optional<std::string_view> text, Self& id) noexcept {
        return VornGuidInternals::TryParseAs(text, id);
    }

    // Mints a new identifier of the type's kind; only the kinds that mint have it.
    static Self New() requires Self::CanMint {
        return Self(VornGuidInternals::FromVornGuidType(Self::Tags[0]));
    }

    friend constexpr bool operator==(const Self& a, const Self& b) noexcept {
        return a.GetValue() == b.GetValue();
    }
    friend constexpr std::strong_ordering operator<=>(const Self& a, const Self& b) noexcept {
        return VornGuidInternals::CompareValues(a.GetValue(), b.GetValue()) <=> 0;
    }

  private:
    VornGuidValue value_;
};

// The untyped identifier, of any kind.
class VornGuid final : public VornGuidBase<VornGuid> {
  public:
    using VornGuidBase::VornGuidBase;

    static constexpr bool CanMint = false;
    static constexpr std::string_view Name = "VornGuid";

    // Parsing into any identifier type: VornGuid::Parse<AppGuid>(text).
    template <VornGuidLike T = VornGuid>
    static T Parse(std::string_view input) {
        return VornGuidInternals::ParseAs<T>(input);
    }
    template <VornGuidLike T>
    static bool TryParse(std::optional<std::string_view> text, T& id) noexcept {
        return VornGuidInternals::TryParseAs(text, id);
    }
};

// The hash that unordered containers use: GetHashCode(), which the system's hashing also uses.
template <IVornGuid T>
struct VornGuidHash {
    std::size_t operator()(const T& id) const noexcept {
        return static_cast<std::uint32_t>(id.GetValue().Low64);
    }
};

}  // namespace kelvane::core

template <>
struct std::hash<kelvane::core::VornGuid> : kelvane::core::VornGuidHash<kelvane::core::VornGuid> {};

// "{}" writes the canonical text; a format with any specification ("{:c}") the compact text.
template <typename T>
struct fmt::formatter<T, char, std::enable_if_t<kelvane::core::IVornGuid<T>>> {
    bool compact = false;

    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        for (; it != ctx.end() && *it != '}'; ++it) {
            compact = true;
        }
        return it;
    }

    template <typename FormatContext>
    auto format(const T& id, FormatContext& ctx) const {
        namespace internals = kelvane::core::VornGuidInternals;
        if (compact) {
            std::array<char, internals::CompactLength> text{};
            internals::FormatCompact(id.GetValue(), text);
            return std::copy(text.begin(), text.end(), ctx.out());
        }
        std::array<char, internals::CanonicalLength> text{};
        internals::FormatCanonical(id.GetValue(), text);
        return std::copy(text.begin(), text.end(), ctx.out());
    }
};
