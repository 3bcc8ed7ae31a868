#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/banner/FigletFont.h"

namespace kelvane::banner {

// Draws UTF-8 text in the font's block letters, glyphs pushed together by the font's layout
// rules. With a width, words move to a new block of rows where a line would grow wider.
// Characters the font lacks are left out. Rows carry no trailing blanks.
std::vector<std::string> RenderFiglet(const FigletFont& font, std::string_view text,
                                      std::optional<int> maxWidth = std::nullopt);

}  // namespace kelvane::banner
