#include "platform/os/InterruptWatcher.h"
#include "platform/os/ExitCleanup.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace kelvane::os {
namespace {

std::atomic<bool> abandoned{false};

// Every signal that asks the process to end and that it may catch.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The ending signals that the process did not find ignored: one started under nohup, or as a
// background job of a script (which ignores SIGINT and SIGQUIT for it), keeps them ignored, so it
// neither blocks nor reads them. The program never sets these dispositions itself, so what a run
// finds is what the process was started with.
sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndingSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == SIG_IGN)
            continue;
        sigaddset(&set, signal);
    }
    return set;
}

// What the caller and the worker share; it lives as long as either still needs it.
struct WorkState {
    std::stop_source stop;
    int code = 0;
    std::exception_ptr error;
    int doneFd = -1;
    ~WorkState() {
        if (doneFd >= 0) close(doneFd);
    }
};

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

// Blocks the watched signals on this thread (threads started here inherit that) and restores
// the previous mask on exit, so that a signal outside a command keeps its default effect; after a
// stop they stay blocked (see KeepBlocked).
class BlockedSignals {
  public:
    BlockedSignals() : set_(WatchedSignals()) { pthread_sigmask(SIG_BLOCK, &set_, &previous_); }
    ~BlockedSignals() {
        if (!keep_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;
    const sigset_t& Set() const { return set_; }
    // Once a run is stopped the process is on its way out: a further signal, during the grace or
    // while the closing lines are written, must not end it by its default effect with its output
    // cut. It stays pending, and a later run (the next line of a script) reads it as its stop.
    void KeepBlocked() { keep_ = true; }

  private:
    sigset_t set_;
    sigset_t previous_;
    bool keep_ = false;
};

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Waits until one of the descriptors is readable; returns its index, or -1 after timeoutMs.
int WaitReadable(const int* fds, int count, int timeoutMs) {
    pollfd polls[2];
    for (int i = 0; i < count; ++i) polls[i] = {fds[i], POLLIN, 0};
    for (;;) {
        int rc = poll(polls, static_cast<nfds_t>(count), timeoutMs);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) ThrowErrno("poll");
        if (rc == 0) return -1;
        for (int i = 0; i < count; ++i)
            if (polls[i].revents != 0) return i;
    }
}

// Takes one pending signal from the descriptor and gives its number.
int ReadSignal(int fd) {
    signalfd_siginfo info{};
    if (read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) ThrowErrno("read signal");
    return static_cast<int>(info.ssi_signo);
}

}  // namespace

int InterruptWatcher::Run(const std::function<int(std::stop_token)>& work, std::chrono::milliseconds grace) {
    BlockedSignals blocked;
    FileDescriptor signals(signalfd(-1, &blocked.Set(), SFD_CLOEXEC));
    if (signals.Get() < 0) ThrowErrno("signalfd");
    auto state = std::make_shared<WorkState>();
    state->doneFd = eventfd(0, EFD_CLOEXEC);
    if (state->doneFd < 0) ThrowErrno("eventfd");

    std::thread worker([state, work] {
        try {
            state->code = work(state->stop.get_token());
        } catch (...) {
            state->error = std::current_exception();
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(state->doneFd, &one, sizeof one);
    });

    // A stoppedCode other than 0 is the code of the signal or request the work was stopped for.
    auto finish = [&](int stoppedCode = 0) {
        worker.join();
        return detail::EndedWorkCode(state->error, state->code, stoppedCode);
    };

    const int fds[] = {state->doneFd, signals.Get()};
    try {
        if (WaitReadable(fds, 2, -1) == 0) return finish();

        const int signalCode = 128 + ReadSignal(signals.Get());
        blocked.KeepBlocked();
        state->stop.request_stop();
        // Further signals during the grace are taken and dropped: the run ends once, with the
        // first one's code.
        const auto deadline = std::chrono::steady_clock::now() + grace;
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int ready = WaitReadable(fds, 2, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (ready == 0) return finish(signalCode);
            if (ready < 0) break;
            ReadSignal(signals.Get());
        }

        abandoned = true;
        worker.detach();
        return signalCode;
    } catch (...) {
        // The watch itself failed: the work goes on alone rather than being waited for blindly.
        if (worker.joinable()) {
            abandoned = true;
            worker.detach();
        }
        throw;
    }
}

bool InterruptWatcher::HasAbandonedWork() {
    return abandoned;
}

void EndProcess(int exitCode) {
    RunExitCleanup();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void IgnoreWriteSignals() {
    signal(SIGPIPE, SIG_IGN);
    // Past the limit, write fails with EFBIG and the run ends as on a full disk, cleaning up.
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace kelvane::os
