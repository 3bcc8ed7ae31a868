/*
 * Finds and reads the strings that set a terminal's title. TerminfoCandidates lists the paths
 * where a compiled terminal description may lie, in search order; ReadTitleSequence takes the
 * bytes of such a description and extracts the sequences that go before and after the title;
 * SanitizeTitle strips control characters from the title itself. None of them touches the file
 * system or keeps state.
 */
#include "platform/os/Terminfo.h"

#include <fmt/format.h>
#include <cstdint>

namespace kelvane::os {
namespace {

// Positions in the standard order of string capabilities.
constexpr int kFromStatusLine = 47;
constexpr int kToStatusLine = 135;

constexpr int kMagicLegacy = 0432;  // 16-bit numbers
constexpr int kMagic32 = 01036;     // 32-bit numbers

// Reads a little-endian signed 16-bit value, so bytes FF FF give -1. The caller must ensure that
// at + 1 is within bytes.
int ReadShort(std::string_view bytes, std::size_t at) {
    auto lo = static_cast<unsigned char>(bytes[at]);
    auto hi = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

}  // namespace

std::optional<TitleSequence> ReadTitleSequence(std::string_view compiled) {
    constexpr std::size_t kHeader = 12;
    if (compiled.size() < kHeader) return std::nullopt;
    int magic = ReadShort(compiled, 0);
    if (magic != kMagicLegacy && magic != kMagic32) return std::nullopt;
    int namesSize = ReadShort(compiled, 2);
    int boolCount = ReadShort(compiled, 4);
    int numCount = ReadShort(compiled, 6);
    int strCount = ReadShort(compiled, 8);
    int tableSize = ReadShort(compiled, 10);
    // A negative size would become enormous when cast to size_t below.
    if (namesSize < 0 || boolCount < 0 || numCount < 0 || strCount < 0 || tableSize < 0) return std::nullopt;

    std::size_t at = kHeader + static_cast<std::size_t>(namesSize) + static_cast<std::size_t>(boolCount);
    // With 21 bytes of names and 38 booleans the position is 12 + 21 + 38 = 71, so the numbers
    // start at 72.
    if (at % 2 != 0) ++at;  // numbers start on an even offset
    at += static_cast<std::size_t>(numCount) * (magic == kMagic32 ? 4 : 2);
    std::size_t offsets = at;
    std::size_t table = offsets + static_cast<std::size_t>(strCount) * 2;
    // This one check keeps the later reads of offsets and strings inside compiled.
    if (table + static_cast<std::size_t>(tableSize) > compiled.size()) return std::nullopt;

    auto capability = [&](int index) -> std::optional<std::string> {
        // A description may stop before the later capabilities, so an index past its count means
        // absent.
        if (index >= strCount) return std::nullopt;
        int offset = ReadShort(compiled, offsets + static_cast<std::size_t>(index) * 2);
        if (offset < 0 || offset >= tableSize) return std::nullopt;  // absent or cancelled
        std::string_view rest = compiled.substr(table + static_cast<std::size_t>(offset),
                                                static_cast<std::size_t>(tableSize - offset));
        auto end = rest.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        return std::string(rest.substr(0, end));
    };

    auto begin = capability(kToStatusLine);
    // A sequence that takes parameters would need the description's own interpreter; such a
    // terminal is treated as having none.
    if (!begin || begin->empty() || begin->find('%') != std::string::npos) return std::nullopt;
    auto end = capability(kFromStatusLine);
    if (end && end->find('%') != std::string::npos) return std::nullopt;
    // The closing sequence is optional and becomes an empty string when absent.
    return TitleSequence{*begin, end.value_or("")};
}

std::vector<std::string> TerminfoCandidates(std::string_view term, const char* terminfo, const char* home,
                                            const char* terminfoDirs) {
    std::vector<std::string> result;
    // The terminal name becomes part of a path, so a name with a slash or a leading dot, which
    // could lead out of the directories, gives no candidates.
    if (term.empty() || term.front() == '.' || term.find('/') != std::string_view::npos ||
        term.find('\0') != std::string_view::npos)
        return result;

    std::vector<std::string> dirs;
    auto nonEmpty = [](const char* s) { return s != nullptr && *s != '\0'; };
    if (nonEmpty(terminfo)) dirs.emplace_back(terminfo);
    if (nonEmpty(home)) dirs.push_back(std::string(home) + "/.terminfo");
    if (nonEmpty(terminfoDirs)) {
        std::string_view list = terminfoDirs;
        while (true) {
            auto colon = list.find(':');
            auto part = list.substr(0, colon);
            // An empty entry stands for the system directory: "a::b" searches a,
            // /usr/share/terminfo, then b.
            dirs.emplace_back(part.empty() ? std::string_view("/usr/share/terminfo") : part);
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    }
    for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) dirs.emplace_back(d);

    auto first = static_cast<unsigned char>(term.front());
    for (const auto& dir : dirs) {
        // Descriptions are filed under their first letter or its hexadecimal code, so xterm is
        // tried as x/xterm and 78/xterm. The unsigned first keeps the code at two digits for bytes
        // above 7f.
        result.push_back(fmt::format("{}/{}/{}", dir, static_cast<char>(first), term));
        result.push_back(fmt::format("{}/{:02x}/{}", dir, first, term));
    }
    return result;
}

std::string SanitizeTitle(std::string_view title) {
    std::string result;
    result.reserve(title.size());
    for (char c : title) {
        auto u = static_cast<unsigned char>(c);
        // An escape or bell character in the title could end the sequence early or start another.
        // Bytes from 0x80 up pass, which keeps UTF-8 text whole.
        if (u < 0x20 || u == 0x7f) continue;
        result.push_back(c);
    }
    return result;
}

}  // namespace kelvane::os
