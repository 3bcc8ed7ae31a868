/*
 * Sends console lines to a stream through WriteLineTo, which both writers share and which flushes
 * after each line.
 */
#include "hosting/IConsole.h"

#include <string>

#include "platform/os/ConsoleOutput.h"

namespace kelvane::hosting {

void WriteLineTo(std::FILE* stream, std::string_view text) {
    // Text and line end are joined first so that WriteText is called once; for "ab" it gets three
    // bytes.
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    os::WriteText(stream, line);
    std::fflush(stream);
}

void SystemConsoleError::WriteLine(std::string_view text) {
    WriteLineTo(stream_, text);
}

SystemConsole::SystemConsole(std::FILE* out, std::FILE* err) : out_(out), error_(err) {}

void SystemConsole::WriteLine(std::string_view text) {
    WriteLineTo(out_, text);
}

SystemConsole& SystemConsole::Instance() {
    static SystemConsole instance;
    return instance;
}

}  // namespace kelvane::hosting
