/*
 * Turns the text of a FIGlet font into glyph rows keyed by code point, plus the height, hard blank
 * and layout bits that drawing needs. Parse makes one forward pass through a LineReader: header,
 * comment lines, the required characters in fixed order, then tagged characters to the end. Glyphs
 * do not state their own length, so readGlyph depends on the height from the header, and one line
 * too many or too few would shift everything after it.
 */
#include "platform/banner/FigletFont.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace kelvane::banner {
namespace {

constexpr int LayoutSmush = 128;
constexpr int LayoutFit = 64;

// Splits text at line feeds and drops a carriage return before them. It holds only a view, so the
// text must outlive the reader. A last line without a line feed is still returned.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : text_(text) {}
    bool Next(std::string& line) {
        if (position_ >= text_.size()) return false;
        auto end = text_.find('\n', position_);
        if (end == std::string_view::npos) end = text_.size();
        line.assign(text_.substr(position_, end - position_));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        position_ = end + 1;
        return true;
    }

  private:
    std::string_view text_;
    size_t position_ = 0;
};

[[noreturn]] void Fail(const std::string& why) {
    throw std::invalid_argument("Not a FIGlet font: " + why);
}

// One row of a glyph without its end marks (the last character, repeated on the final row).
std::string StripEndMarks(std::string row) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (row.empty()) return row;
    // The mark is whatever character ends the row, so "|_ @@" becomes "|_ ". The blank before the
    // marks stays, as it is part of the glyph's width.
    char mark = row.back();
    while (!row.empty() && row.back() == mark) row.pop_back();
    return row;
}

// The older header field, used when a font gives no full layout.
int LayoutFromOld(int old) {
    if (old < 0) return 0;           // full width
    if (old == 0) return LayoutFit;  // fitting
    // An old value of 15 gives 128 | 15 = 143: smushing with rules 1, 2, 4 and 8.
    return LayoutSmush | (old & 63);
}

}  // namespace

FigletFont FigletFont::Parse(std::string_view text) {
    LineReader reader(text);
    std::string header;
    if (!reader.Next(header) || header.compare(0, 5, "flf2a") != 0 || header.size() < 6)
        Fail("the header does not begin with flf2a");
    FigletFont font;
    // The size check above guarantees that this sixth character exists.
    font.hardBlank_ = header[5];
    std::istringstream fields(header.substr(6));
    int baseline = 0, maxLength = 0, oldLayout = 0, commentLines = 0;
    if (!(fields >> font.height_ >> baseline >> maxLength >> oldLayout >> commentLines) || font.height_ <= 0)
        Fail("the header's numbers are missing");
    int printDirection = 0, fullLayout = -1;
    if (fields >> printDirection) {
        // A failed read can store 0, which would pass for a real full-width layout, so the value
        // for "absent" is put back.
        if (!(fields >> fullLayout)) fullLayout = -1;
    }
    // The low eight bits hold the six horizontal rules and the 64 and 128 flags; higher bits are
    // dropped.
    font.layout_ = fullLayout >= 0 ? (fullLayout & 255) : LayoutFromOld(oldLayout);

    std::string line;
    for (int i = 0; i < commentLines; ++i)
        if (!reader.Next(line)) Fail("the comment is cut short");

    auto readGlyph = [&](std::vector<std::string>& rows) {
        rows.clear();
        for (int row = 0; row < font.height_; ++row) {
            if (!reader.Next(line)) return false;
            rows.push_back(StripEndMarks(line));
        }
        return true;
    };

    // The required characters: ASCII 32 to 126, then seven Latin-1 letters.
    std::vector<char32_t> required;
    for (char32_t c = 32; c <= 126; ++c) required.push_back(c);
    for (char32_t c : {196, 214, 220, 228, 246, 252, 223}) required.push_back(c);
    std::vector<std::string> rows;
    for (char32_t c : required) {
        if (!readGlyph(rows)) {
            if (c <= 126) Fail("a required character is missing");
            // A font may end among the seven Latin-1 letters; those not read completely are simply
            // absent.
            return font;
        }
        font.glyphs_[c] = rows;
    }
    // Code-tagged characters follow, each after a line that begins with its code.
    while (reader.Next(line)) {
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        char* end = nullptr;
        // Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so "0x100" is 256. Text
        // after the number is ignored.
        long code = std::strtol(line.c_str(), &end, 0);
        if (end == line.c_str()) Fail("a code tag is not a number");
        if (!readGlyph(rows)) Fail("a tagged character is cut short");
        // The rows of a negative code are read above to keep the reader in step, then discarded. A
        // repeated code replaces the earlier glyph.
        if (code >= 0) font.glyphs_[static_cast<char32_t>(code)] = rows;
    }
    return font;
}

const FigletFont& FigletFont::Standard() {
    // Parsed on the first call; initialization of a local static is thread-safe.
    static const FigletFont font = Parse(StandardFontText());
    return font;
}

const std::vector<std::string>* FigletFont::Glyph(char32_t codePoint) const {
    auto it = glyphs_.find(codePoint);
    return it == glyphs_.end() ? nullptr : &it->second;
}

}  // namespace kelvane::banner
