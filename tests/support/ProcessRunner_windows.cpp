#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/ProcessRunner.h"

namespace kelvane::testing {
namespace {

std::wstring Wide(const std::string& text) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) return {};
    // The first call, without a buffer, only returns the number of wide characters needed.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::wstring Upper(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(towupper(c));
    return text;
}

// Quotes one argument so that the C runtime's command-line parser gives it back unchanged.
std::wstring Quote(const std::wstring& arg) {
    // An empty argument needs quotes or it would vanish from the command line. Backslashes alone
    // need none, since the parser takes them literally unless a quote follows.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, each pending backslash is doubled and one more escapes the quote: one
        // backslash and a quote become three backslashes and a quote. Before other characters they
        // stay as they are.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Trailing backslashes are doubled, because the closing quote follows them and would otherwise
    // be read as escaped.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// The inherited environment with the requested changes; Windows compares names ignoring case.
std::wstring BuildEnvironment(const ProcessOptions& options) {
    std::vector<std::wstring> dropped;
    for (const auto& [name, value] : options.env) dropped.push_back(Upper(Wide(name)));
    for (const auto& name : options.unsetEnv) dropped.push_back(Upper(Wide(name)));
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    // The block is a run of null-terminated strings that ends with an empty one.
    for (const wchar_t* e = strings; e != nullptr && *e != L'\0'; e += wcslen(e) + 1) {
        std::wstring entry(e);
        // Entries such as "=C:=C:\dir" begin with "=", which is not part of their name.
        auto name = Upper(entry.substr(0, entry.find(L'=', 1)));
        bool drop = false;
        for (const auto& d : dropped) drop = drop || d == name;
        if (!drop) block.append(entry).push_back(L'\0');
    }
    if (strings != nullptr) FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : options.env) block.append(Wide(name + "=" + value)).push_back(L'\0');
    // An additional null after the last entry ends the block.
    block.push_back(L'\0');
    return block;
}

// Owns one handle and closes it once, also when RunProcess throws. Copying is disabled, as two
// owners would close the same handle twice.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    void Close() {
        // Both values can mean "no handle": CreateFileW reports failure with INVALID_HANDLE_VALUE,
        // while an unset member is null.
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};

// A pipe whose one end the child inherits.
void MakePipe(Handle& read, Handle& write, bool childReads) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&read.h, &write.h, &sa, 0)) throw std::runtime_error("CreatePipe failed");
    // Both ends are created inheritable, so the parent's end is taken out again. If the child
    // inherited the write end of its own input, it would never see that input end.
    SetHandleInformation(childReads ? write.h : read.h, HANDLE_FLAG_INHERIT, 0);
}

// What a pipe gave so far; the runner looks into it while the child still runs.
struct Collected {
    std::mutex mutex;
    std::string text;
    bool Holds(const std::string& part) {
        std::lock_guard lock(mutex);
        return text.find(part) != std::string::npos;
    }
};

void Drain(HANDLE pipe, Collected& into) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::lock_guard lock(into.mutex);
        into.text.append(buffer, got);
    }
}

// Programs on Windows end their lines with "\r\n"; the tests compare lines as on Linux.
std::string NormalizeLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a "\r" directly before "\n" is dropped: "a\r\r\n" becomes "a\r\n", and a lone "\r"
        // stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

// Windows can aim Ctrl+C at no single process. Under wine every Windows process is also a Linux
// process whose argument list is the Windows one, and wine turns its interrupt signal into Ctrl+C:
// the child is found by its arguments and sent the signal by the system's kill.
void InterruptUnderWine(const std::vector<std::string>& argv) {
    auto program = [](std::string path) {
        // Paths are compared with slashes unified and case ignored, since the program may be
        // listed in a different spelling than the one it was started with.
        for (auto& c : path) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return path;
    };
    std::error_code ec;
    // With the error code overload, a directory that cannot be opened gives an empty loop instead
    // of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("Z:/proc", ec)) {
        auto pid = entry.path().filename().string();
        // Only the entries with purely numeric names are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
        // Additional arguments at the end are tolerated, but the ones given must match exactly and
        // in order. The size check comes first because std::equal reads that many elements from
        // args.
        if (args.size() < argv.size() || program(args[0]) != program(argv[0]) ||
            !std::equal(argv.begin() + 1, argv.end(), args.begin() + 1))
            continue;
        // This nested run uses default options without a signal, so it does not come back here.
        RunProcess({"/bin/kill", "-INT", pid});
        return;
    }
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    if (argv.empty()) throw std::runtime_error("RunProcess needs a program");
    Handle outRead, outWrite, errRead, errWrite, inRead, inWrite;
    MakePipe(outRead, outWrite, false);
    MakePipe(errRead, errWrite, false);
    if (options.input) {
        MakePipe(inRead, inWrite, true);
    } else {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        inRead.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                               nullptr);
    }

    std::wstring commandLine;
    for (const auto& arg : argv) {
        if (!commandLine.empty()) commandLine.push_back(L' ');
        commandLine += Quote(Wide(arg));
    }
    auto environment = BuildEnvironment(options);
    auto directory = Wide(options.workingDirectory);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead.h;
    si.hStdOutput = outWrite.h;
    si.hStdError = errWrite.h;
    PROCESS_INFORMATION pi{};
    // No process group of its own: a new group would ignore Ctrl+C.
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (!CreateProcessW(Wide(argv[0]).c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                        environment.data(), directory.empty() ? nullptr : directory.c_str(), &si, &pi)) {
        throw std::runtime_error("CreateProcess failed for " + argv[0] + ": error " +
                                 std::to_string(GetLastError()));
    }
    Handle process, thread;
    process.h = pi.hProcess;
    thread.h = pi.hThread;
    outWrite.Close();
    errWrite.Close();
    inRead.Close();

    ProcessResult result;
    Collected out, err;
    std::thread outReader(Drain, outRead.h, std::ref(out));
    std::thread errReader(Drain, errRead.h, std::ref(err));
    std::thread inWriter;
    if (inWrite.h != nullptr) {
        inWriter = std::thread([&] {
            const std::string& data = *options.input;
            size_t offset = 0;
            DWORD wrote = 0;
            while (offset < data.size() &&
                   WriteFile(inWrite.h, data.data() + offset, static_cast<DWORD>(data.size() - offset), &wrote,
                             nullptr))
                offset += wrote;
            inWrite.Close();
        });
    }

    bool timedOut = false;
    DWORD waited = 0;
    if (options.signalNumber != 0) {
        // The signal waits for its delay and for its text on standard output, unless the child ends.
        const auto start = std::chrono::steady_clock::now();
        bool ready = false, ended = false;
        while (!ready && !ended && waited < static_cast<DWORD>(options.timeoutSeconds) * 1000) {
            waited = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
            ready = waited >= static_cast<DWORD>(options.signalDelayMs) &&
                    (options.signalAfterOutput.empty() || out.Holds(options.signalAfterOutput));
            if (!ready) ended = WaitForSingleObject(process.h, 10) != WAIT_TIMEOUT;
        }
        if (ready && WaitForSingleObject(process.h, 0) == WAIT_TIMEOUT) {
            if (options.signalNumber == SIGINT) {
                InterruptUnderWine(argv);
            } else {
                TerminateProcess(process.h, 128 + static_cast<UINT>(options.signalNumber));
            }
        }
    }
    DWORD limit = static_cast<DWORD>(options.timeoutSeconds) * 1000;
    if (WaitForSingleObject(process.h, limit > waited ? limit - waited : 0) == WAIT_TIMEOUT) {
        TerminateProcess(process.h, 1);
        WaitForSingleObject(process.h, INFINITE);
        timedOut = true;
    }
    if (inWriter.joinable()) inWriter.join();
    outReader.join();
    errReader.join();
    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    result.exitCode = timedOut ? -1 : static_cast<int>(code);
    result.out = NormalizeLineEnds(out.text);
    result.err = NormalizeLineEnds(err.text);
    return result;
}

std::string KelvanePath() { return KELVANE_EXECUTABLE; }

}  // namespace kelvane::testing
