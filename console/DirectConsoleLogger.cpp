/*
 * Turns log entries into plain lines on one stream, which the provider passes to each logger it
 * creates.
 */
#include "console/DirectConsoleLogger.h"

#include "platform/logging/ExceptionText.h"
#include "platform/os/ConsoleOutput.h"

namespace kelvane::console {

namespace {
void WriteLine(std::FILE* out, std::string line) {
    // The newline is joined to the text first, so that the line goes out in a single write.
    line.push_back('\n');
    os::WriteText(out, line);
}
}  // namespace

bool DirectConsoleLogger::IsEnabled(logging::LogLevel level) const {
    return static_cast<int>(level) >= static_cast<int>(logging::LogLevel::Information);
}

void DirectConsoleLogger::Log(logging::LogLevel level, logging::EventId, const logging::LogState& state,
                              const std::exception_ptr& error, const logging::LogFormatter& formatter) {
    // The level is tested again here, so a caller may log without asking IsEnabled first.
    if (!IsEnabled(level)) return;
    // An empty formatter must not be called, so the state's own text stands in for it.
    WriteLine(out_, formatter ? formatter(state, error) : state.ToString());
    if (error) WriteLine(out_, "Exception: " + logging::DescribeException(error));
    std::fflush(out_);
}

std::shared_ptr<logging::ILogger> DirectConsoleLoggerProvider::CreateLogger(std::string_view category) {
    return std::make_shared<DirectConsoleLogger>(std::string(category), out_);
}

}  // namespace kelvane::console
