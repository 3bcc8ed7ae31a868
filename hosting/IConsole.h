#pragma once

#include <cstdio>
#include <string_view>

namespace kelvane::hosting {

// Writer of one line at a time on standard error.
class IConsoleError {
  public:
    virtual ~IConsoleError() = default;
    // Writes the text and a line end as one write on standard error.
    virtual void WriteLine(std::string_view text) = 0;
};

// Console through which commands write their lines.
class IConsole {
  public:
    virtual ~IConsole() = default;
    // Writes the text (an empty text gives an empty line) and a line end as one write on standard output.
    virtual void WriteLine(std::string_view text = {}) = 0;
    // The error writer of this console; the same object on every call.
    virtual IConsoleError& Error() = 0;
};

class SystemConsoleError final : public IConsoleError {
  public:
    explicit SystemConsoleError(std::FILE* stream = stderr) : stream_(stream) {}
    void WriteLine(std::string_view text) override;

  private:
    std::FILE* stream_;
};

// The console on the process's own standard streams. Streams other than stdout/stderr are for tests.
class SystemConsole final : public IConsole {
  public:
    explicit SystemConsole(std::FILE* out = stdout, std::FILE* err = stderr);
    SystemConsole(const SystemConsole&) = delete;
    SystemConsole& operator=(const SystemConsole&) = delete;

    void WriteLine(std::string_view text = {}) override;
    IConsoleError& Error() override { return error_; }

    // The shared instance, created on first use.
    static SystemConsole& Instance();

  private:
    std::FILE* out_;
    SystemConsoleError error_;
};

// Writes text and "\n" with a single write and flushes, so that concurrent lines are never torn.
void WriteLineTo(std::FILE* stream, std::string_view text);

}  // namespace kelvane::hosting
