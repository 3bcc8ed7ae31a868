#include <winsock2.h>

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <streambuf>
#include <string>

#include "platform/os/ConsoleOutput.h"
#include "platform/os/WideText.h"

namespace kelvane::os {
namespace {

HANDLE ConsoleOf(std::FILE* stream) {
    int fd = _fileno(stream);
    if (fd < 0) return nullptr;
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_CHAR ||
        !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

// Bytes at the end of text that begin a UTF-8 sequence the text does not complete.
std::size_t IncompleteTail(std::string_view text) {
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
        auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// Keeps no buffer of its own beyond a split UTF-8 sequence, like the standard streams in step
// with the C ones: lines written through either come out in the order they were written.
class StandardBuffer final : public std::streambuf {
  public:
    explicit StandardBuffer(std::FILE* stream) : stream_(stream) {}
    ~StandardBuffer() override { sync(); }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        char byte = traits_type::to_char_type(c);
        Put(std::string_view(&byte, 1));
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        Put(std::string_view(text, static_cast<std::size_t>(count)));
        return count;
    }
    int sync() override {
        if (!held_.empty()) WriteText(stream_, held_);
        held_.clear();
        return std::fflush(stream_) == 0 ? 0 : -1;
    }

  private:
    void Put(std::string_view text) {
        held_.append(text);
        std::size_t keep = IncompleteTail(held_);
        if (held_.size() == keep) return;
        WriteText(stream_, std::string_view(held_).substr(0, held_.size() - keep));
        held_.erase(0, held_.size() - keep);
    }

    std::FILE* stream_;
    std::string held_;
};

}  // namespace

void WriteText(std::FILE* stream, std::string_view text) {
    HANDLE console = ConsoleOf(stream);
    if (console == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    // What the C stream still holds goes first.
    std::fflush(stream);
    std::wstring wide = WideFromUtf8(text);
    std::size_t done = 0;
    while (done < wide.size()) {
        // Pieces small enough for any console, never splitting a surrogate pair.
        std::size_t piece = std::min<std::size_t>(8192, wide.size() - done);
        if (done + piece < wide.size() && IS_HIGH_SURROGATE(wide[done + piece - 1])) --piece;
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(piece), &written, nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

std::ostream& StandardOutput() {
    static StandardBuffer buffer(stdout);
    static std::ostream stream(&buffer);
    return stream;
}

std::ostream& StandardError() {
    static StandardBuffer buffer(stderr);
    static std::ostream stream(&buffer);
    return stream;
}

}  // namespace kelvane::os
