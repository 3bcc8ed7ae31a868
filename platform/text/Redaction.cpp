#include "platform/text/Redaction.h"

#include <algorithm>

#include "platform/text/Ascii.h"

namespace kelvane::text {

namespace {

// One character of the text as a reader would take it: "%41" and "a" both read as 'a'.
struct Unit {
    char Folded;
    std::size_t Begin;
    std::size_t End;
};

std::vector<Unit> Read(std::string_view text) {
    std::vector<Unit> units;
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                units.push_back({ToLowerAscii(static_cast<char>(high * 16 + low)), i, i + 3});
                i += 3;
                continue;
            }
        }
        units.push_back({ToLowerAscii(text[i]), i, i + 1});
        ++i;
    }
    return units;
}

}  // namespace

std::string RedactSecrets(std::string_view text, const std::vector<std::string>& secrets, std::size_t piece) {
    const auto units = Read(text);
    const std::size_t n = units.size();
    // cover[i] > 0: unit i belongs to some piece of a secret; kept as differences while found.
    std::vector<int> cover(n + 1, 0);
    bool found = false;
    std::vector<std::size_t> previous;
    std::vector<std::size_t> current;
    for (const auto& raw : secrets) {
        if (raw.empty()) continue;
        const auto secret = ToLowerAscii(raw);
        const std::size_t m = secret.size();
        const std::size_t least = std::max<std::size_t>(1, std::min(piece, m));
        // The longest common piece ending at unit i and secret position j, one row per unit.
        previous.assign(m + 1, 0);
        current.assign(m + 1, 0);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t longest = 0;
            for (std::size_t j = 1; j <= m; ++j) {
                current[j] = units[i].Folded == secret[j - 1] ? previous[j - 1] + 1 : 0;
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

    std::string out;
    out.reserve(text.size());
    int depth = 0;
    bool inSecret = false;
    for (std::size_t i = 0; i < n; ++i) {
        depth += cover[i];
        if (depth > 0) {
            if (!inSecret) out += "***";
            inSecret = true;
        } else {
            inSecret = false;
            out.append(text.substr(units[i].Begin, units[i].End - units[i].Begin));
        }
    }
    return out;
}

}  // namespace kelvane::text
