/*
 * Forks a program onto the slave side of a new pseudo-terminal and collects what it writes. In the
 * parent, one loop polls the terminal and the error pipe, sends the requested signal, enforces the
 * time limit and checks whether the child has ended. It runs until both descriptors are closed,
 * and the wait status is turned into the result afterwards.
 */
#include "support/TerminalRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kelvane::testing {
namespace {

// Runs in the forked child, where _exit avoids the parent's exit handlers and a second flush of
// its buffered output. Once descriptor 2 is the pipe, the message ends up in the result's err.
[[noreturn]] void ChildFail(const char* what) {
    std::fprintf(stderr, "terminal runner: %s: %s\n", what, std::strerror(errno));
    _exit(127);
}

}  // namespace

TerminalResult RunInTerminal(const std::vector<std::string>& argvIn, const TerminalOptions& options) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    std::string slaveName = ptsname(master);
    int errPipe[2];
    // Close-on-exec leaves the program with just its copy on descriptor 2, since dup2 clears the
    // flag there.
    if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    // Everything the child needs is prepared before fork.
    std::vector<std::string> argvCopy = argvIn;
    // These pointers refer into argvCopy, and envp's into envStrings, so neither vector may change
    // before execve.
    std::vector<char*> argv;
    for (auto& a : argvCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        // Drops an inherited variable that options.env sets, so its name does not appear twice.
        if (options.env.count(entry.substr(0, entry.find('='))) == 0) envStrings.push_back(entry);
    }
    for (const auto& [k, v] : options.env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A new session has no controlling terminal, which TIOCSCTTY needs in order to assign this
        // one.
        setsid();
        int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0) ChildFail("open terminal");
        ioctl(slave, TIOCSCTTY, 0);
        termios mode{};
        tcgetattr(slave, &mode);
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(slave, TCSANOW, &mode);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(options.columns);
        size.ws_row = static_cast<unsigned short>(options.rows);
        ioctl(slave, TIOCSWINSZ, &size);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(errPipe[1], 2);
        // A slave numbered 0 to 2 is itself a standard descriptor and must stay open.
        if (slave > 2) close(slave);
        // Blocked and ignored signals survive execve, so both are reset lest the program inherit
        // them from the test process.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
            ChildFail("chdir");
        execve(argv[0], argv.data(), envp.data());
        ChildFail("execve");
    }
    // While the parent held a write end, the pipe would not report its end and the loop would not
    // finish.
    close(errPipe[1]);

    TerminalResult result;
    auto start = std::chrono::steady_clock::now();
    bool signalled = options.signalNumber == 0;
    long long signalledAt = 0;
    bool timedOut = false;
    int fds[2] = {master, errPipe[0]};
    bool exited = false;
    int status = 0;
    while (fds[0] >= 0 || fds[1] >= 0) {
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        // During the pause the terminal is left unread: a signal at 500 ms with a pause of 300
        // resumes reading at 800.
        bool reading = signalledAt == 0 || elapsed >= signalledAt + options.pauseAfterSignalMs;
        pollfd polls[2];
        // poll ignores a negative descriptor and reports no events for it, which covers paused and
        // closed streams alike.
        polls[0] = {reading ? fds[0] : -1, POLLIN, 0};
        polls[1] = {fds[1], POLLIN, 0};
        // The 20 ms limit keeps the time checks running while the program is silent.
        poll(polls, 2, 20);
        if (!signalled && elapsed >= options.signalDelayMs &&
            result.out.find(options.signalAfterOutput) != std::string::npos) {
            kill(pid, options.signalNumber);
            signalled = true;
            // Zero means "not sent yet", so a signal in the first millisecond is recorded as 1.
            signalledAt = std::max<long long>(elapsed, 1);
            // Stops the idle check below from closing the terminal in this round.
            reading = false;
        }
        if (elapsed > options.timeoutSeconds * 1000LL && !timedOut) {
            kill(pid, SIGKILL);
            timedOut = true;
        }
        for (int i = 0; i < 2; ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0) continue;
            char buffer[65536];
            ssize_t got = read(polls[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i]);  // the terminal reports EIO once the child's side is closed
                fds[i] = -1;
            }
        }
        // A grandchild may hold the terminal open: once the child is gone and reads are idle, stop.
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        if (exited && fds[1] < 0 && reading && fds[0] >= 0 && polls[0].revents == 0) {
            close(fds[0]);
            fds[0] = -1;
        }
    }
    // A program can close its streams and keep running, so its end is awaited here unless it was
    // already collected.
    if (!exited) waitpid(pid, &status, 0);
    // Leaves exitCode at -1 and signal at 0, so the SIGKILL sent above is not reported as the
    // program's own end.
    if (timedOut) return result;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace kelvane::testing
