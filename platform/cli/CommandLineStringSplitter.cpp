#include "platform/cli/CommandLineStringSplitter.h"

#include "platform/text/Utf8.h"

namespace kelvane::cli {
namespace {

bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The length of the white-space character at text[i], 0 when there is none there.
size_t WhiteSpaceAt(std::string_view text, size_t i) {
    const auto sequence = text::DecodeUtf8(text, i);
    return sequence.Length > 0 && IsWhiteSpace(sequence.CodePoint) ? sequence.Length : 0;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    bool inToken = false;
    bool quoted = false;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        size_t space = quoted ? 0 : WhiteSpaceAt(text, i);
        if (c == '"') {
            quoted = !quoted;
            // A quote opens a token even with nothing inside, so "" yields an empty token.
            inToken = true;
            ++i;
        } else if (space > 0) {
            if (inToken) tokens.push_back(std::move(current));
            current.clear();
            inToken = false;
            i += space;
        } else {
            current.push_back(c);
            inToken = true;
            ++i;
        }
    }
    // An unclosed quote runs to the end of the text, blanks included.
    if (inToken) tokens.push_back(std::move(current));
    return tokens;
}

std::string TrimWhiteSpace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t space = WhiteSpaceAt(text, begin);
        if (space == 0) break;
        begin += space;
    }
    size_t end = begin;  // one past the last character that is no white space
    for (size_t i = begin; i < text.size();) {
        size_t space = WhiteSpaceAt(text, i);
        if (space == 0) {
            // Continuation bytes belong to the character before them. White space moves only i, so
            // it is kept once more text follows.
            end = ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) end = ++i;
        } else {
            i += space;
        }
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace kelvane::cli
