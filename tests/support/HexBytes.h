#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace kelvane::testing {

// "09 ef cd" -> the bytes; blanks between pairs are ignored.
inline std::string Bytes(std::string_view hex) {
    std::string out;
    int nibble = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(static_cast<char>(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

// The bytes as upper-case hex pairs joined by blanks.
inline std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace kelvane::testing
