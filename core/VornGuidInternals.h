#pragma once

// The operations shared by every identifier type: byte and text forms, parsing, ordering, the GUID
// record and minting. They reach an identifier only through GetValue(), so they serve VornGuid
// and every typed identifier alike.

#include "core/GuidRecord.h"
#include "core/VornGuidType.h"

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kelvane::core {

// The two halves of an identifier: bytes 0 to 7 and 8 to 15 of its big-endian 16-byte form.
struct VornGuidValue {
    std::uint64_t High64 = 0;
    std::uint64_t Low64 = 0;

    friend constexpr bool operator==(const VornGuidValue&, const VornGuidValue&) = default;
};

// Anything that holds an identifier value.
template <typename T>
concept IVornGuid = requires(const T& id) {
    { id.GetValue() }
    noexcept->std::same_as<VornGuidValue>;
};

// An identifier type that can also be built from a value.
template <typename T>
concept VornGuidLike = IVornGuid<T> && std::is_constructible_v<T, VornGuidValue>;

namespace VornGuidInternals {

inline constexpr std::size_t CanonicalLength = 36;
inline constexpr std::size_t CompactLength = 22;

// 2020-01-01T00:00:00Z: minted identifiers count milliseconds from here.
inline constexpr std::chrono::sys_time<std::chrono::milliseconds> Epoch{
    std::chrono::milliseconds{1577836800000}};

// The value of a 16-byte form; any other length raises ArgumentError.
VornGuidValue FromReadOnlySpan(std::span<const std::uint8_t> bytes);

// Writes the 16-byte form; a destination of any other length raises ArgumentError and is left untouched.
void WriteBytes(VornGuidValue value, std::span<std::uint8_t> destination);

// Accepts the canonical text (any case), the same inside "{}" or "()", and the compact text, with
// Unicode white space around them. False, with the empty value, for everything else. Never raises.
bool TryParse(std::string_view chars, VornGuidValue& value) noexcept;

void FormatCanonical(VornGuidValue value, std::span<char, CanonicalLength> destination) noexcept;
void FormatCompact(VornGuidValue value, std::span<char, CompactLength> destination);
std::string ToCanonicalText(VornGuidValue value);
std::string ToCompactText(VornGuidValue value);

GuidRecord ConvertToGuid(VornGuidValue value) noexcept;
VornGuidValue ConvertFromGuid(const GuidRecord& guid) noexcept;

// Unsigned order of the 128-bit number: -1, 0 or 1.
constexpr int CompareValues(VornGuidValue a, VornGuidValue b) noexcept {
    if (a.High64 != b.High64) {
        return a.High64 < b.High64 ? -1 : 1;
    }
    if (a.Low64 != b.Low64) {
        return a.Low64 < b.Low64 ? -1 : 1;
    }
    return 0;
}

// Orders identifiers of any two types by their halves alone.
template <IVornGuid A, IVornGuid B>
constexpr int CompareToGuid(const A& a, const B& b) noexcept {
    return CompareValues(a.GetValue(), b.GetValue());
}

template <IVornGuid T>
GuidRecord ConvertToGuid(const T& id) noexcept {
    return ConvertToGuid(id.GetValue());
}

template <IVornGuid T>
std::string ToString(const T& id) {
    return ToCanonicalText(id.GetValue());
}

// The minted layout: 48-bit milliseconds since the epoch, version 8, 4 random bits, the kind tag
// in byte 7, variant 10, then 62 random bits. Takes its 10 random bytes from the caller.
VornGuidValue LayOutMinted(VornGuidType kind, std::uint64_t millisecondsSinceEpoch,
                           std::span<const std::uint8_t, 10> random) noexcept;

// Milliseconds from the epoch to a UTC instant, 0 for instants before it.
std::uint64_t MillisecondsSinceEpoch(std::chrono::sys_time<std::chrono::milliseconds> utc) noexcept;

// The UTC instant of a wall-clock time of the machine's local time zone. A time that falls into a
// daylight-saving gap converts without an error.
std::chrono::sys_time<std::chrono::milliseconds> LocalToUtc(
    std::chrono::local_time<std::chrono::milliseconds> local);

// Mints a new identifier of the kind at the time given (now when absent), drawing on the secure
// random source. A local time is read in the machine's time zone.
VornGuidValue FromVornGuidType(VornGuidType kind);
VornGuidValue FromVornGuidType(VornGuidType kind, std::chrono::sys_time<std::chrono::milliseconds> utc);

template <typename Duration>
VornGuidValue FromVornGuidType(VornGuidType kind, std::chrono::sys_time<Duration> utc) {
    return FromVornGuidType(kind, std::chrono::floor<std::chrono::milliseconds>(utc));
}

template <typename Duration>
VornGuidValue FromVornGuidType(VornGuidType kind, std::chrono::local_time<Duration> local) {
    return FromVornGuidType(kind, LocalToUtc(std::chrono::floor<std::chrono::milliseconds>(local)));
}

// Parses into any identifier type; the kind tag is not looked at.
template <VornGuidLike T>
bool TryParseAs(std::optional<std::string_view> text, T& id) noexcept {
    VornGuidValue value;
    const bool parsed = text.has_value() && TryParse(*text, value);
    id = T(parsed ? value : VornGuidValue{});
    return parsed;
}

// Raises ArgumentError "Invalid format: " + input (parameter "input") for a text TryParse rejects.
[[noreturn]] void ThrowInvalidFormat(std::string_view input);

template <VornGuidLike T>
T ParseAs(std::string_view input) {
    VornGuidValue value;
    if (!TryParse(input, value)) {
        ThrowInvalidFormat(input);
    }
    return T(value);
}

}  // namespace VornGuidInternals

namespace VornGuidExtensions {

template <IVornGuid T>
void ToBytes(const T& id, std::span<std::uint8_t> destination) {
    VornGuidInternals::WriteBytes(id.GetValue(), destination);
}

// The canonical text for an absent format; the compact text for any present one, the empty one included.
template <IVornGuid T>
std::string ToStringFormat(const T& id, std::optional<std::string_view> format) {
    return format.has_value() ? VornGuidInternals::ToCompactText(id.GetValue())
                              : VornGuidInternals::ToCanonicalText(id.GetValue());
}

}  // namespace VornGuidExtensions
}  // namespace kelvane::core
