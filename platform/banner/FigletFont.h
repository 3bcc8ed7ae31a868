#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::banner {

// The bytes of the standard FIGlet font, compiled into the program.
std::string_view StandardFontText();

// A FIGlet font (".flf"): one glyph of `Height()` rows per character, and the layout rules
// by which neighbouring glyphs are pushed together.
class FigletFont {
  public:
    // Reads a font; raises std::invalid_argument when the text is no FIGlet font.
    static FigletFont Parse(std::string_view text);
    // The standard font, read once from the embedded bytes.
    static const FigletFont& Standard();

    int Height() const { return height_; }
    char HardBlank() const { return hardBlank_; }
    // Horizontal smushing rule bits (1 equal, 2 underscore, 4 hierarchy, 8 opposite pair,
    // 16 big X, 32 hard blank), plus 64 for fitting only and 128 for smushing.
    int HorizontalLayout() const { return layout_; }
    // The glyph of a code point, or null when the font has none.
    const std::vector<std::string>* Glyph(char32_t codePoint) const;

  private:
    int height_ = 0;
    char hardBlank_ = '$';
    int layout_ = 0;
    std::map<char32_t, std::vector<std::string>> glyphs_;
};

}  // namespace kelvane::banner
