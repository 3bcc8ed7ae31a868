#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::text {

// The text with every trace of the secrets replaced by "***": a secret, or any piece of at least
// `piece` characters of one (the whole secret when it is shorter), in any ASCII letter case, with
// any of its characters written as a %XX escape (hex digits in either case). Pieces that touch or
// overlap become one "***". Empty secrets are ignored.
std::string RedactSecrets(std::string_view text, const std::vector<std::string>& secrets,
                          std::size_t piece = 16);

}  // namespace kelvane::text
