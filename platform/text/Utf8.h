#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane::text {

// One decoded UTF-8 sequence: the code point and its length in bytes. A malformed sequence
// (overlong, a surrogate, beyond U+10FFFF, truncated or a stray continuation byte) has length 0.
struct Utf8Sequence {
    char32_t CodePoint = 0;
    std::size_t Length = 0;
};

// Decodes the sequence that starts at text[pos]; pos must be inside text.
Utf8Sequence DecodeUtf8(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a code point (which must be a scalar value).
void AppendUtf8(std::string& out, char32_t codePoint);

// The text with every malformed sequence replaced by U+FFFD.
std::string ToValidUtf8(std::string_view bytes);

// Where the first malformed sequence starts; npos when all of bytes is UTF-8.
std::size_t FindInvalidUtf8(std::string_view bytes);

// Whether the code point shows nothing of its own and can hide where it stands: format characters
// (bidirectional controls, zero-width characters, tag characters, the byte-order mark, the soft
// hyphen) and the other default-ignorable code points, such as the combining grapheme joiner and
// the variation selectors.
bool IsInvisible(char32_t codePoint);

// The encoding named by a UTF-16 or UTF-32 byte-order mark at the start ("UTF-16 (little-endian)",
// ...); empty when there is none, as for text that starts with UTF-8's mark.
std::string_view ForeignByteOrderMark(std::string_view bytes);

}  // namespace kelvane::text
