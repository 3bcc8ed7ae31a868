#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace kelvane::testing {

// A FILE* over a temporary file that is read back by name, so Flushed() shows exactly what a writer
// has flushed (bytes still in the stream's buffer are not in the file yet).
struct MemoryStream {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("kelvane-stream-" + std::to_string(std::random_device{}()) + ".txt");
    std::FILE* file = std::fopen(path.string().c_str(), "wb");

    MemoryStream() = default;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    ~MemoryStream() {
        if (file) std::fclose(file);
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    std::string Flushed() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

}  // namespace kelvane::testing
