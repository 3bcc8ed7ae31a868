#include "support/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kelvane::testing {
namespace {

std::vector<std::string> BuildEnvironment(const ProcessOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        // For an entry without "=", find gives npos and the whole entry is taken as the name.
        auto name = entry.substr(0, entry.find('='));
        // A variable that will be replaced is dropped here, so the child does not get two entries
        // with one name.
        bool dropped = options.env.count(name) > 0;
        for (const auto& u : options.unsetEnv) dropped = dropped || u == name;
        if (!dropped) env.push_back(entry);
    }
    for (const auto& [k, v] : options.env) env.push_back(k + "=" + v);
    return env;
}

// The result points into the given strings, which must stay alive and unchanged until the spawn;
// the closing null marks the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argvIn, const ProcessOptions& options) {
    int outPipe[2], errPipe[2], inPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // A child that exits before reading all its input must not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> argvCopy = argvIn;
    auto argv = Pointers(argvCopy);
    auto envStrings = BuildEnvironment(options);
    auto envp = Pointers(envStrings);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(outPipe[1]);
    close(errPipe[1]);
    close(inPipe[0]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        close(inPipe[1]);
        throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
    }

    ProcessResult result;
    std::string pendingInput = options.input.value_or("");
    size_t inputOffset = 0;
    int inFd = inPipe[1];
    if (!options.input || pendingInput.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }

    auto start = std::chrono::steady_clock::now();
    bool signalled = options.signalNumber == 0;
    bool timedOut = false;
    size_t nextSignal = 0;
    int openStreams = 2;
    while (openStreams > 0) {
        pollfd fds[3];
        int n = 0;
        fds[n++] = {outPipe[0], outPipe[0] >= 0 ? short(POLLIN) : short(0), 0};
        fds[n++] = {errPipe[0], errPipe[0] >= 0 ? short(POLLIN) : short(0), 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        // Wakes in time for the next signal, so that signals a few milliseconds apart stay apart.
        auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        long long wait = 20;
        // Once the delay is over a signal waits only for output, which wakes the poll itself.
        if (!signalled && options.signalDelayMs > sinceStart.count())
            wait = std::min<long long>(wait, options.signalDelayMs - sinceStart.count());
        else if (nextSignal < options.moreSignals.size())
            wait = std::min<long long>(wait, options.moreSignals[nextSignal].second - sinceStart.count());
        poll(fds, n, static_cast<int>(std::max<long long>(0, wait)));
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (!signalled && elapsed.count() >= options.signalDelayMs &&
            result.out.find(options.signalAfterOutput) != std::string::npos) {
            kill(pid, options.signalNumber);
            signalled = true;
        }
        while (signalled && nextSignal < options.moreSignals.size() &&
               elapsed.count() >= options.moreSignals[nextSignal].second)
            kill(pid, options.moreSignals[nextSignal++].first);
        if (elapsed.count() > options.timeoutSeconds * 1000LL) {
            kill(pid, SIGKILL);
            timedOut = true;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                (i == 0 ? outPipe[0] : errPipe[0]) = -1;
                --openStreams;
            }
        }
        if (outPipe[0] < 0 && errPipe[0] < 0) break;
        if (inFd >= 0 && n == 3 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t wrote = write(inFd, pendingInput.data() + inputOffset, pendingInput.size() - inputOffset);
            if (wrote > 0) inputOffset += static_cast<size_t>(wrote);
            if (wrote < 0 || inputOffset == pendingInput.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) close(inFd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (timedOut) {
        result.exitCode = -1;
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exitCode = 128 + WTERMSIG(status);
        result.killedBy = WTERMSIG(status);
    }
    return result;
}

std::string KelvanePath() { return KELVANE_EXECUTABLE; }

}  // namespace kelvane::testing
