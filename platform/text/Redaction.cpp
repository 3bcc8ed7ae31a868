#include "platform/text/Redaction.h"

#include <utf8proc.h>

#include <algorithm>

#include "platform/text/PercentEncoding.h"
#include "platform/text/Utf8.h"

namespace kelvane::text {

namespace {

// One character of the text as it was written: its bytes, raw or as %XX escapes, and the
// characters a reader takes it for.
struct Written {
    std::size_t Begin;
    std::size_t End;
    std::size_t FirstUnit;  // into the folded units
    std::size_t UnitCount;  // 0: read through, it shows nothing a reader would take for a letter
};

bool IsMark(char32_t c) {
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC ||
           category == UTF8PROC_CATEGORY_ME;
}

// Code points that carry nothing a reader sees as part of a word: controls, invisible characters
// and combining marks. A secret spelled with them in between still reads as the secret.
bool ReadThrough(char32_t c) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_CC || IsMark(c) ||
           IsInvisible(c);
}

// The characters a reader takes c for: its compatibility form (fullwidth, circled, mathematical
// letters and the like become plain ones), case-folded.
void Fold(char32_t c, std::vector<char32_t>& out) {
    if (ReadThrough(c)) return;
    utf8proc_int32_t folded[16];
    int boundary = 0;
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT |
                                                         UTF8PROC_CASEFOLD | UTF8PROC_IGNORE);
    const auto count = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), folded, 16, options, &boundary);
    if (count < 0 || count > 16) {
        out.push_back(c);
        return;
    }
    for (utf8proc_ssize_t i = 0; i < count; ++i) {
        const auto part = static_cast<char32_t>(folded[i]);
        if (!ReadThrough(part)) out.push_back(part);
    }
}

// The next byte of the text, raw or escaped, and where it ends.
std::pair<unsigned char, std::size_t> ByteAt(std::string_view text, std::size_t pos) {
    if (const int escaped = PercentEscapeAt(text, pos); escaped >= 0)
        return {static_cast<unsigned char>(escaped), pos + 3};
    return {static_cast<unsigned char>(text[pos]), pos + 1};
}

struct Reading {
    std::vector<Written> Characters;
    std::vector<char32_t> Units;
};

// The text as a reader takes it, one written character at a time; a UTF-8 sequence may mix raw and
// escaped bytes. A byte that starts no valid sequence is read through.
Reading Read(std::string_view text) {
    Reading reading;
    reading.Characters.reserve(text.size());
    reading.Units.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::string bytes;
        std::size_t ends[4] = {};
        std::size_t at = pos;
        for (int i = 0; i < 4 && at < text.size(); ++i) {
            const auto [byte, next] = ByteAt(text, at);
            if (i > 0 && (byte & 0xC0) != 0x80) break;
            bytes += static_cast<char>(byte);
            ends[i] = at = next;
            if (byte < 0x80) break;
        }
        const auto sequence = DecodeUtf8(bytes, 0);
        if (sequence.Length > 0 && IsMark(sequence.CodePoint) && !reading.Characters.empty()) {
            // A combining mark belongs to the character before it, shown or hidden with it.
            pos = reading.Characters.back().End = ends[sequence.Length - 1];
            continue;
        }
        Written written{pos, ends[0], reading.Units.size(), 0};
        if (sequence.Length > 0) {
            written.End = ends[sequence.Length - 1];
            Fold(sequence.CodePoint, reading.Units);
        }
        written.UnitCount = reading.Units.size() - written.FirstUnit;
        reading.Characters.push_back(written);
        pos = written.End;
    }
    return reading;
}

std::vector<char32_t> Folded(std::string_view secret) {
    std::vector<char32_t> units;
    for (std::size_t pos = 0; pos < secret.size();) {
        const auto sequence = DecodeUtf8(secret, pos);
        if (sequence.Length == 0) {
            units.push_back(static_cast<unsigned char>(secret[pos]));
            ++pos;
        } else {
            Fold(sequence.CodePoint, units);
            pos += sequence.Length;
        }
    }
    return units;
}

}  // namespace

std::string RedactSecrets(std::string_view text, const std::vector<std::string>& secrets, std::size_t piece) {
    const auto reading = Read(text);
    const auto& units = reading.Units;
    const std::size_t n = units.size();
    // cover[i] > 0: unit i belongs to some piece of a secret; kept as differences while found.
    std::vector<int> cover(n + 1, 0);
    bool found = false;
    std::vector<std::size_t> previous;
    std::vector<std::size_t> current;
    for (const auto& raw : secrets) {
        const auto secret = Folded(raw);
        const std::size_t m = secret.size();
        if (m == 0) continue;
        const std::size_t least = std::max<std::size_t>(1, std::min(piece, m));
        // The longest common piece ending at unit i and secret position j, one row per unit.
        previous.assign(m + 1, 0);
        current.assign(m + 1, 0);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t longest = 0;
            for (std::size_t j = 1; j <= m; ++j) {
                current[j] = units[i] == secret[j - 1] ? previous[j - 1] + 1 : 0;
                longest = std::max(longest, current[j]);
            }
            if (longest >= least) {
                ++cover[i + 1 - longest];
                --cover[i + 1];
                found = true;
            }
            std::swap(previous, current);
        }
    }
    if (!found) return std::string(text);

    std::vector<bool> covered(n, false);
    int depth = 0;
    for (std::size_t i = 0; i < n; ++i) {
        depth += cover[i];
        covered[i] = depth > 0;
    }
    // A written character is hidden when any of its units is; one read through when it stands
    // between two hidden ones.
    const auto& characters = reading.Characters;
    std::vector<bool> hidden(characters.size(), false);
    for (std::size_t k = 0; k < characters.size(); ++k) {
        const auto& c = characters[k];
        for (std::size_t u = c.FirstUnit; u < c.FirstUnit + c.UnitCount; ++u) hidden[k] = hidden[k] || covered[u];
    }
    for (std::size_t k = 0; k < characters.size();) {
        if (characters[k].UnitCount > 0) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < characters.size() && characters[end].UnitCount == 0) ++end;
        const bool inside = k > 0 && end < characters.size() && hidden[k - 1] && hidden[end];
        for (; k < end; ++k) hidden[k] = inside;
    }

    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < characters.size(); ++k) {
        if (!hidden[k])
            out.append(text.substr(characters[k].Begin, characters[k].End - characters[k].Begin));
        else if (k == 0 || !hidden[k - 1])
            out += "***";
    }
    return out;
}

}  // namespace kelvane::text
