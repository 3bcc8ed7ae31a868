#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kelvane::testing {

// The text of a file under tests/fixtures/manifest, without a final line break.
inline std::string ManifestFixture(const std::string& name) {
    const auto path = std::filesystem::path(KELVANE_FIXTURES_DIR) / "manifest" / name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    if (!content.empty() && content.back() == '\n') content.pop_back();
    return content;
}

}  // namespace kelvane::testing
