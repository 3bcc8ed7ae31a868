#include "platform/os/ConsoleTitle.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/os/Terminal.h"
#include "platform/os/Terminfo.h"

namespace kelvane::os {
namespace {

std::optional<TitleSequence> TerminalTitleSequence() {
    const char* term = std::getenv("TERM");
    if (term == nullptr) return std::nullopt;
    for (const auto& path : TerminfoCandidates(term, std::getenv("TERMINFO"), std::getenv("HOME"),
                                               std::getenv("TERMINFO_DIRS"))) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return ReadTitleSequence(bytes);  // the first description found is the terminal's
    }
    return std::nullopt;
}

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "Unable to write the console title");
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

bool SetTerminalTitle(std::string_view title) {
    if (IsRedirected(StandardStream::Output)) return false;
    auto sequence = TerminalTitleSequence();
    if (!sequence) return false;
    // Standard output may be buffered by the C++ streams; the title goes straight to the terminal
    // and is written whole, so it cannot interleave with a half-written line of ours.
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, sequence->Begin + SanitizeTitle(title) + sequence->End);
    return true;
}

}  // namespace kelvane::os
