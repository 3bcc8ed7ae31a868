/*
 * Parses, formats, converts and mints the 128-bit identifiers, held as two 64-bit halves whose
 * big-endian bytes match the order of the canonical hexadecimal text. Parsing trims white space
 * and lets the remaining length choose between compact, hyphenated and bracketed forms. Minting
 * draws random bytes, turns a time into milliseconds since Epoch and passes both to LayOutMinted,
 * which alone decides where the bits go. The byte, text and GUID conversions share the big-endian
 * helpers, so a change to those affects every form.
 */
#include "core/VornGuidInternals.h"

#include "core/Errors.h"
#include "core/VornBase64Url.h"
#include "platform/os/SecureRandom.h"
#include "platform/os/SystemFacts.h"

#include <algorithm>
#include <string>

namespace kelvane::core::VornGuidInternals {
namespace {

constexpr std::string_view HexDigits = "0123456789abcdef";

// Length of the Unicode White_Space character (UTF-8) that starts the text, 0 when none does.
std::size_t LeadingWhiteSpace(std::string_view s) noexcept {
    if (s.empty()) {
        return 0;
    }
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) {
        return 1;
    }
    // Two-byte white space is U+0085 and U+00A0, both led by 0xC2.
    if (s.size() >= 2 && b0 == 0xC2) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;
    }
    if (s.size() < 3) {
        return 0;
    }
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    const bool space =
        (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) ||  // U+1680
        (b0 == 0xE2 && b1 == 0x80 &&
         ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||  // U+2000..
        (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) ||                                  // U+205F
        (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80);                                    // U+3000
    return space ? 3 : 0;
}

// Length of the white-space character that ends the text, 0 when none does.
std::size_t TrailingWhiteSpace(std::string_view s) noexcept {
    // Tries suffixes of one to three bytes and accepts one only if the white-space character fills
    // it entirely. For a text ending in E2 80 89, lengths 1 and 2 fail on continuation bytes and
    // length 3 matches.
    for (std::size_t length = 1; length <= 3 && length <= s.size(); ++length) {
        if (LeadingWhiteSpace(s.substr(s.size() - length)) == length) {
            return length;
        }
    }
    return 0;
}

// Returns a view into the same characters, without copying. A text of white space alone becomes
// empty.
std::string_view TrimWhiteSpace(std::string_view s) noexcept {
    while (const std::size_t n = LeadingWhiteSpace(s)) {
        s.remove_prefix(n);
    }
    while (const std::size_t n = TrailingWhiteSpace(s)) {
        s.remove_suffix(n);
    }
    return s;
}

// Accepts either letter case. There is no overflow check: more than 16 digits would push the first
// ones out, and callers here pass at most 8. An empty text reads as 0.
bool TryReadHex(std::string_view digits, std::uint64_t& value) noexcept {
    value = 0;
    for (const char c : digits) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value << 4 | digit;
    }
    return true;
}

// The text must be 36 characters long, because the hyphen positions are indexed without a check.
// The value is assigned only when all groups are valid.
bool TryParseHyphenated(std::string_view text, VornGuidValue& value) noexcept {
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return false;
    }
    std::uint64_t g1, g2, g3, g4, g5, g6;
    if (!TryReadHex(text.substr(0, 8), g1) || !TryReadHex(text.substr(9, 4), g2) ||
        !TryReadHex(text.substr(14, 4), g3) || !TryReadHex(text.substr(19, 4), g4) ||
        !TryReadHex(text.substr(24, 4), g5) || !TryReadHex(text.substr(28, 8), g6)) {
        return false;
    }
    // Three groups fill each half: 00112233-4455-6677-8899-aabbccddeeff gives High64
    // 0x0011223344556677 and Low64 0x8899aabbccddeeff. The last group of 12 digits was read as 4
    // and 8 so that its parts line up with these shifts.
    value = {g1 << 32 | g2 << 16 | g3, g4 << 48 | g5 << 32 | g6};
    return true;
}

// Writes the lowest digits * 4 bits, filling from the right, with leading zeros and no terminator.
// Higher bits are ignored, so callers shift the wanted group down without masking it.
void WriteHex(std::uint64_t bits, int digits, char* out) noexcept {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = HexDigits[bits & 0xF];
        bits >>= 4;
    }
}

// Reads exactly 8 bytes, most significant first, whatever the machine's own byte order.
std::uint64_t ReadBigEndian(const std::uint8_t* bytes) noexcept {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

void WriteBigEndian(std::uint64_t value, std::uint8_t* bytes) noexcept {
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

}  // namespace

VornGuidValue FromReadOnlySpan(std::span<const std::uint8_t> bytes) {
    // The size is checked first because ReadBigEndian works on bare pointers and would read past a
    // shorter span.
    if (bytes.size() != 16) {
        throw ArgumentError("VornGuids are 16 bytes long. This one is not.");
    }
    return {ReadBigEndian(bytes.data()), ReadBigEndian(bytes.data() + 8)};
}

void WriteBytes(VornGuidValue value, std::span<std::uint8_t> destination) {
    if (destination.size() != 16) {
        throw ArgumentError("VornGuids are 16 bytes.");
    }
    WriteBigEndian(value.High64, destination.data());
    WriteBigEndian(value.Low64, destination.data() + 8);
}

bool TryParse(std::string_view chars, VornGuidValue& value) noexcept {
    // Clearing the output first means that every failure leaves the empty identifier, never a
    // partial one.
    value = {};
    const std::string_view text = TrimWhiteSpace(chars);
    VornGuidValue parsed;
    switch (text.size()) {
        // The decoder also refuses non-zero spare bits: 22 characters hold 132 bits, 4 more than
        // an identifier, so each value has exactly one compact text.
        case CompactLength: {
            std::array<std::uint8_t, 16> bytes{};
            std::size_t written = 0;
            if (!VornBase64Url::TrySafeDecodeBase64UrlChars(text, bytes, written) ||
                written != bytes.size()) {
                return false;
            }
            parsed = {ReadBigEndian(bytes.data()), ReadBigEndian(bytes.data() + 8)};
            break;
        }
        case CanonicalLength:
            if (text.front() == '{' || text.front() == '(' || !TryParseHyphenated(text, parsed)) {
                return false;
            }
            break;
        case CanonicalLength + 2: {
            // The opening and closing marks must be a matching pair, so "{...)" is refused. White
            // space just inside them is not trimmed and fails as a bad digit or hyphen.
            const bool braces = text.front() == '{' && text.back() == '}';
            const bool parentheses = text.front() == '(' && text.back() == ')';
            if (!(braces || parentheses) || !TryParseHyphenated(text.substr(1, CanonicalLength), parsed)) {
                return false;
            }
            break;
        }
        default:
            return false;
    }
    value = parsed;
    return true;
}

void ThrowInvalidFormat(std::string_view input) {
    throw ArgumentError("Invalid format: " + std::string(input), "input");
}

// Each shift brings one group to the bottom of its half and WriteHex drops what lies above it.
// Exactly 36 characters are written, with no terminator.
void FormatCanonical(VornGuidValue value, std::span<char, CanonicalLength> out) noexcept {
    char* p = out.data();
    WriteHex(value.High64 >> 32, 8, p);
    p[8] = '-';
    WriteHex(value.High64 >> 16, 4, p + 9);
    p[13] = '-';
    WriteHex(value.High64, 4, p + 14);
    p[18] = '-';
    WriteHex(value.Low64 >> 48, 4, p + 19);
    p[23] = '-';
    WriteHex(value.Low64 >> 32, 4, p + 24);
    WriteHex(value.Low64, 8, p + 28);
}

void FormatCompact(VornGuidValue value, std::span<char, CompactLength> destination) {
    std::array<std::uint8_t, 16> bytes{};
    WriteBytes(value, bytes);
    // The buffer is larger than the 22 characters needed, so the exact length is confirmed before
    // copying into the fixed-size destination.
    std::array<char, 32> chars{};
    std::size_t written = 0;
    if (!VornBase64Url::TryEncodeBase64Url(bytes, chars, written) || written != CompactLength) {
        throw InvalidStateError("Unable to convert to base64url");
    }
    std::copy_n(chars.begin(), CompactLength, destination.begin());
}

std::string ToCanonicalText(VornGuidValue value) {
    // The string gets its full length first, since the formatter writes straight into its buffer
    // and cannot grow it.
    std::string text(CanonicalLength, '\0');
    FormatCanonical(value, std::span<char, CanonicalLength>(text.data(), CanonicalLength));
    return text;
}

std::string ToCompactText(VornGuidValue value) {
    std::string text(CompactLength, '\0');
    FormatCompact(value, std::span<char, CompactLength>(text.data(), CompactLength));
    return text;
}

// The first three fields are numbers and Data4 is a byte sequence, so only the low half goes
// through the big-endian writer. ConvertFromGuid reverses this exactly.
GuidRecord ConvertToGuid(VornGuidValue value) noexcept {
    GuidRecord guid;
    guid.Data1 = static_cast<std::uint32_t>(value.High64 >> 32);
    guid.Data2 = static_cast<std::uint16_t>(value.High64 >> 16);
    guid.Data3 = static_cast<std::uint16_t>(value.High64);
    WriteBigEndian(value.Low64, guid.Data4.data());
    return guid;
}

VornGuidValue ConvertFromGuid(const GuidRecord& guid) noexcept {
    return {std::uint64_t{guid.Data1} << 32 | std::uint64_t{guid.Data2} << 16 | guid.Data3,
            ReadBigEndian(guid.Data4.data())};
}

// From the top, the high half holds 48 bits of time, the fixed digit 8, four random bits and the
// kind tag in its lowest byte. With time 1, random[0] 0xAB and tag 5 it is 0x18B05. Time leads, so
// identifiers sort by millisecond until the 48 bits wrap; within one millisecond the order is not
// that of minting.
VornGuidValue LayOutMinted(VornGuidType kind, std::uint64_t millisecondsSinceEpoch,
                           std::span<const std::uint8_t, 10> random) noexcept {
    const std::uint64_t tag = static_cast<std::uint8_t>(kind);
    const std::uint64_t high = (millisecondsSinceEpoch & 0xFFFF'FFFF'FFFF) << 16 | 0x8000 |
                               std::uint64_t{random[0] & 0x0Fu} << 8 | tag;
    // The top two bits are fixed at binary 10 and six random bits follow: 0xFF becomes 0x3F, then
    // 0xBF. The loop appends seven more random bytes to complete the 64 bits.
    std::uint64_t low = std::uint64_t{static_cast<std::uint8_t>(random[2] >> 2 | 0x80)};
    for (std::size_t i = 3; i < random.size(); ++i) {
        low = low << 8 | random[i];
    }
    return {high, low};
}

std::uint64_t MillisecondsSinceEpoch(std::chrono::sys_time<std::chrono::milliseconds> utc) noexcept {
    const auto count = (utc - Epoch).count();
    // A time before Epoch becomes 0; cast directly, its negative count would wrap to a huge number
    // and sort last.
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::chrono::sys_time<std::chrono::milliseconds> LocalToUtc(
    std::chrono::local_time<std::chrono::milliseconds> local) {
    using namespace std::chrono;
    // Read the wall clock as UTC, step back by the zone's offset there, and take the offset once
    // more at the result, which differs only near a change of offset (a gap or an overlap).
    // The zone is asked within the clock's own range; beyond it the rules of its ends hold.
    const auto offsetAt = [](sys_time<milliseconds> t) {
        // Only the time used for the lookup is clamped; the offset found is still applied to the
        // caller's own time.
        const auto lookup = std::clamp(t, sys_time<milliseconds>{sys_days{year{1900} / 1 / 1}},
                                       sys_time<milliseconds>{sys_days{year{2200} / 1 / 1}});
        return os::LocalUtcOffset(time_point_cast<system_clock::duration>(lookup));
    };
    const sys_time<milliseconds> asUtc{local.time_since_epoch()};
    // Suppose the offset goes from +1 to +2 hours at 01:00 UTC. Local 01:30 first looks up +2 and
    // lands on 23:30 the day before, where the offset is +1, so the answer is the correct 00:30
    // UTC. Local 02:30, which the change skips, becomes 01:30 UTC.
    return asUtc - offsetAt(asUtc - offsetAt(asUtc));
}

VornGuidValue FromVornGuidType(VornGuidType kind) {
    std::array<std::uint8_t, 10> random{};
    os::FillSecureRandom(random);
    return LayOutMinted(kind,
                        MillisecondsSinceEpoch(
                            std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now())),
                        random);
}

// Stamps the given time instead of the current one. Random bytes are still drawn on each call, so
// repeating a time is not meant to repeat the identifier.
VornGuidValue FromVornGuidType(VornGuidType kind, std::chrono::sys_time<std::chrono::milliseconds> utc) {
    std::array<std::uint8_t, 10> random{};
    os::FillSecureRandom(random);
    return LayOutMinted(kind, MillisecondsSinceEpoch(utc), random);
}

}  // namespace kelvane::core::VornGuidInternals
