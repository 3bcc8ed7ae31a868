#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane::text {

// The byte that a "%XX" escape starting at text[pos] stands for (hex digits in either case); -1
// when no such escape starts there.
int PercentEscapeAt(std::string_view text, std::size_t pos);

// The text with every "%XX" escape replaced by its byte; a "%" not followed by two hex digits
// stays as it is.
std::string PercentDecode(std::string_view text);

}  // namespace kelvane::text
