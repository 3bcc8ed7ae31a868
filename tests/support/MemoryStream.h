#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvane::testing {

// A FILE* over memory whose content becomes visible only when the stream is flushed, so Flushed()
// shows exactly what a writer flushed.
struct MemoryStream {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);

    MemoryStream() = default;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    ~MemoryStream() {
        if (file) std::fclose(file);
        std::free(data);
    }
    std::string Flushed() const { return std::string(data ? data : "", size); }
};

}  // namespace kelvane::testing
