/*
 * Draws text by setting glyphs side by side and sliding each one into what is already drawn as far
 * as the font's layout bits allow. RenderFiglet decodes the UTF-8, splits it into words if a width
 * is given, and has Draw add the glyphs to a Canvas one at a time. For each glyph, Overlap finds
 * the number of shared columns and Add merges them, both asking Smush what two characters become.
 * Hard blanks stay distinct from spaces until Rows replaces them, because the merging rules treat
 * the two differently. Wrapping measures a line by drawing it.
 */
#include "platform/banner/FigletRenderer.h"

#include <algorithm>
#include <cstring>

namespace kelvane::banner {
namespace {

constexpr int RuleEqual = 1, RuleUnderscore = 2, RuleHierarchy = 4, RulePair = 8, RuleBigX = 16,
              RuleHardBlank = 32, LayoutSmush = 128, LayoutFit = 64;

bool In(char c, const char* set) {
    // strchr also finds the terminating zero of the set, so '\0' has to be ruled out first.
    return c != '\0' && std::strchr(set, c) != nullptr;
}

std::vector<char32_t> DecodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80         ? 1
                     : (byte >> 5) == 6  ? 2
                     : (byte >> 4) == 14 ? 3
                     : (byte >> 3) == 30 ? 4
                                         : 0;
        // This also catches a sequence cut off by the end of the text, which would otherwise be
        // read past its end.
        if (length == 0 || i + static_cast<size_t>(length) > text.size()) {
            ++i;  // not UTF-8: skip the byte
            continue;
        }
        // The mask keeps the payload bits of the lead byte. For C3 A4 the length is 2, C3 & 1F is
        // 3, and the loop gives (3 << 6) | 24 hex = 228.
        char32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(code);
        i += static_cast<size_t>(length);
    }
    return out;
}

// The drawing so far. After each Add every row is exactly width_ characters long, which lets
// Overlap and Add index columns from the right edge. The font is held by reference and must
// outlive the canvas.
class Canvas {
  public:
    explicit Canvas(const FigletFont& font) : font_(font), rows_(static_cast<size_t>(font.Height())) {}

    bool Empty() const { return width_ == 0; }
    int Width() const { return width_; }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (auto row : rows_) {
            // Hard blanks are replaced before trimming, so those at the end of a row are removed
            // too.
            std::replace(row.begin(), row.end(), font_.HardBlank(), ' ');
            while (!row.empty() && row.back() == ' ') row.pop_back();
            rows.push_back(row);
        }
        return rows;
    }

    // The glyph needs as many rows as the canvas; FigletFont::Parse ensures this by reading
    // Height() lines for each one.
    void Add(const std::vector<std::string>& glyph) {
        int glyphWidth = 0;
        for (const auto& row : glyph) glyphWidth = std::max(glyphWidth, static_cast<int>(row.size()));
        int overlap = Overlap(glyph, glyphWidth);
        for (size_t r = 0; r < rows_.size(); ++r) {
            auto& row = rows_[r];
            row.resize(static_cast<size_t>(width_), ' ');
            std::string piece = glyph[r];
            piece.resize(static_cast<size_t>(glyphWidth), ' ');
            for (int k = 0; k < overlap; ++k) {
                int column = width_ - overlap + k;
                // The overlap can be larger than the drawn width. A first glyph with two blank
                // columns on its left has overlap 2 at width 0, so columns -2 and -1 are skipped
                // and the blanks vanish.
                if (column < 0) continue;
                char& cell = row[static_cast<size_t>(column)];
                char merged = Smush(cell, piece[static_cast<size_t>(k)], glyphWidth);
                cell = merged != '\0' ? merged : piece[static_cast<size_t>(k)];
            }
            row += piece.substr(static_cast<size_t>(overlap));
        }
        width_ += glyphWidth - overlap;
        // Set last, because Smush needs the width of the glyph before this one during the merge.
        previousWidth_ = glyphWidth;
    }

  private:
    // The character two touching characters become, or '\0' when they do not merge.
    char Smush(char left, char right, int glyphWidth) const {
        if (left == ' ') return right;
        if (right == ' ') return left;
        int layout = font_.HorizontalLayout();
        // A one-column glyph could otherwise disappear completely into its neighbour.
        if (previousWidth_ < 2 || glyphWidth < 2) return '\0';
        if ((layout & LayoutSmush) == 0) return '\0';
        char hard = font_.HardBlank();
        // With no rule bit set, the later character wins unless it is a hard blank.
        if ((layout & 63) == 0) {  // universal smushing
            if (left == hard) return right;
            if (right == hard) return left;
            return right;
        }
        if ((layout & RuleHardBlank) && left == hard && right == hard) return left;
        // From here on neither side is a hard blank, so the rules below need not consider it.
        if (left == hard || right == hard) return '\0';
        if ((layout & RuleEqual) && left == right) return left;
        if (layout & RuleUnderscore) {
            if (left == '_' && In(right, "|/\\[]{}()<>")) return right;
            if (right == '_' && In(left, "|/\\[]{}()<>")) return left;
        }
        if (layout & RuleHierarchy) {
            // Ordered from weakest to strongest: '|' against '/' leaves '/'. Two characters of the
            // same class do not merge here and fall through to the later rules.
            static const char* const classes[] = {"|", "/\\", "[]", "{}", "()", "<>"};
            for (int a = 0; a < 6; ++a)
                for (int b = a + 1; b < 6; ++b) {
                    if (In(left, classes[a]) && In(right, classes[b])) return right;
                    if (In(right, classes[a]) && In(left, classes[b])) return left;
                }
        }
        if (layout & RulePair) {
            for (const char* pair : {"[]", "{}", "()"})
                if ((left == pair[0] && right == pair[1]) || (left == pair[1] && right == pair[0]))
                    return '|';
        }
        if (layout & RuleBigX) {
            if (left == '/' && right == '\\') return '|';
            if (left == '\\' && right == '/') return 'Y';
            // Only this order merges; '<' followed by '>' stays apart.
            if (left == '>' && right == '<') return 'X';
        }
        return '\0';
    }

    // How many columns the glyph may move left into what is drawn already.
    int Overlap(const std::vector<std::string>& glyph, int glyphWidth) const {
        int layout = font_.HorizontalLayout();
        if ((layout & (LayoutSmush | LayoutFit)) == 0) return 0;
        // Starting from the glyph's width keeps the overlap within the piece that Add cuts with
        // substr.
        int best = glyphWidth;
        for (size_t r = 0; r < rows_.size(); ++r) {
            std::string row = rows_[r];
            row.resize(static_cast<size_t>(width_), ' ');
            // On an empty line the glyph's own leading blanks go.
            int lineEnd = std::max(0, width_ - 1);
            while (lineEnd > 0 && row[static_cast<size_t>(lineEnd)] == ' ') --lineEnd;
            char left = width_ == 0 ? ' ' : row[static_cast<size_t>(lineEnd)];
            const auto& piece = glyph[r];
            int charStart = 0;
            while (charStart < static_cast<int>(piece.size()) && piece[static_cast<size_t>(charStart)] == ' ')
                ++charStart;
            char right =
                charStart < static_cast<int>(piece.size()) ? piece[static_cast<size_t>(charStart)] : '\0';
            // Counts the blanks between the last ink on the left and the first ink on the right.
            // With width 5, row "|_|  " and glyph row " |", that is 1 + 5 - 1 - 2 = 3; if the two
            // bars merge, it becomes 4.
            int amount = charStart + width_ - 1 - lineEnd;
            // In a row without ink the scan stops at column 0, which is blank itself and so adds
            // one more column.
            if (left == ' ')
                ++amount;
            else if (right != '\0' && Smush(left, right, glyphWidth) != '\0')
                ++amount;
            // The glyph moves as a whole, so its tightest row decides.
            best = std::min(best, amount);
        }
        return best;
    }

    const FigletFont& font_;
    std::vector<std::string> rows_;
    int width_ = 0;
    int previousWidth_ = 0;
};

Canvas Draw(const FigletFont& font, const std::vector<char32_t>& text) {
    Canvas canvas(font);
    for (char32_t c : text)
        if (const auto* glyph = font.Glyph(c)) canvas.Add(*glyph);
    return canvas;
}

}  // namespace

std::vector<std::string> RenderFiglet(const FigletFont& font, std::string_view text,
                                      std::optional<int> maxWidth) {
    auto codePoints = DecodeUtf8(text);
    // Without a width, spaces are drawn as glyphs and empty text still gives Height() empty rows.
    if (!maxWidth) return Draw(font, codePoints).Rows();

    // Greedy word wrap: a word goes on the current line while that line still fits.
    std::vector<std::vector<char32_t>> words(1);
    for (char32_t c : codePoints) {
        if (c == U' ') {
            // Runs of spaces count as one break, and leading spaces make no word.
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back().push_back(c);
        }
    }
    // For empty or all-blank text this leaves no words, so the result has no rows at all.
    if (words.back().empty()) words.pop_back();
    std::vector<std::string> rows;
    std::vector<char32_t> line;
    auto flush = [&] {
        if (line.empty()) return;
        auto drawn = Draw(font, line).Rows();
        rows.insert(rows.end(), drawn.begin(), drawn.end());
        line.clear();
    };
    for (const auto& word : words) {
        auto candidate = line;
        if (!candidate.empty()) candidate.push_back(U' ');
        candidate.insert(candidate.end(), word.begin(), word.end());
        // A word too wide by itself is still placed, unsplit, on a line of its own. Width()
        // includes trailing blank columns that Rows later trims.
        if (!line.empty() && Draw(font, candidate).Width() > *maxWidth) {
            flush();
            line = word;
        } else {
            line = std::move(candidate);
        }
    }
    // The loop flushes a line only when the next word does not fit, so the last one is still
    // pending.
    flush();
    return rows;
}

}  // namespace kelvane::banner
