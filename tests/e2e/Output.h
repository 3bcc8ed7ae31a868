#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace kelvane::testing {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// True when `block` appears in `text` as consecutive whole lines.
inline bool HasLines(const std::string& text, const std::vector<std::string>& block) {
    auto lines = Lines(text);
    return std::search(lines.begin(), lines.end(), block.begin(), block.end()) != lines.end();
}

inline bool HasLine(const std::string& text, const std::string& line) {
    return HasLines(text, {line});
}

// The position of a line, or npos.
inline size_t LineIndex(const std::string& text, const std::string& line) {
    auto lines = Lines(text);
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? std::string::npos : static_cast<size_t>(it - lines.begin());
}

// The first row of the banner's block letters.
inline const char* BannerFirstRow() {
    return R"(__     __                 ____  _             _    _ _     ____        _     _ _     _        ____                      _)";
}

}  // namespace kelvane::testing
