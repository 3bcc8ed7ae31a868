#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::text {

// The text with every trace of the secrets replaced by "***": a secret, or any piece of at least
// `piece` characters of one (the whole secret when it is shorter), as a reader would take it: in
// any letter case, in compatibility forms (fullwidth, circled or mathematical letters), with any of
// its bytes written as a %XX escape (hex digits in either case), and read through the controls,
// invisible characters, combining marks and malformed bytes put between its characters. Pieces
// that touch, overlap or stand apart only by such characters become one "***". Empty secrets are
// ignored.
std::string RedactSecrets(std::string_view text, const std::vector<std::string>& secrets,
                          std::size_t piece = 16);

}  // namespace kelvane::text
