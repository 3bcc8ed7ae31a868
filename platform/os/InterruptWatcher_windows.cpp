#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/os/InterruptWatcher.h"
#include "platform/os/ExitCleanup.h"

namespace kelvane::os {
namespace {

std::atomic<bool> abandoned{false};

class Event {
public:
    Event() : h_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (h_ == nullptr)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
    }
    ~Event() { CloseHandle(h_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE Get() const { return h_; }
    void Set() const { SetEvent(h_); }

private:
    HANDLE h_;
};

// What the caller and the worker share; it lives as long as either still needs it.
struct WorkState {
    std::stop_source stop;
    int code = 0;
    std::exception_ptr error;
    Event done;
};

// The run being watched. The console calls the handler on a thread of its own.
std::mutex watchedMutex;
HANDLE watchedRequest = nullptr;  // set while a run is watched
std::optional<DWORD> requestKind;  // the first request of the watched run (CTRL_C_EVENT is 0)
bool ending = false;               // a run was stopped: the process is on its way out

bool IsTermination(DWORD kind) {
    return kind == CTRL_CLOSE_EVENT || kind == CTRL_LOGOFF_EVENT || kind == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI OnConsoleControl(DWORD kind) {
    return detail::HandleConsoleEvent(kind) ? TRUE : FALSE;
}

// Watches for the length of one run. The handler itself stays registered for the life of the
// process: once a run was stopped, a further event must not end the process by the system's
// default before its closing lines and clean-up.
class Watch {
public:
    Watch() {
        static const bool registered = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
        (void)registered;
        std::lock_guard<std::mutex> lock(watchedMutex);
        watchedRequest = request_.Get();
        requestKind.reset();
    }
    ~Watch() {
        std::lock_guard<std::mutex> lock(watchedMutex);
        watchedRequest = nullptr;
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    HANDLE Request() const { return request_.Get(); }
    // The code of the run's first request; from here on the process is ending.
    int Stop() {
        std::lock_guard<std::mutex> lock(watchedMutex);
        ending = true;
        return requestKind && IsTermination(*requestKind) ? TerminationExitCode : InterruptExitCode;
    }

private:
    Event request_;
};

}  // namespace

bool detail::HandleConsoleEvent(unsigned long kind) {
    {
        std::lock_guard<std::mutex> lock(watchedMutex);
        if (watchedRequest != nullptr) {
            // The first request decides the run's code; later ones are taken and dropped.
            if (!requestKind) requestKind = kind;
            SetEvent(watchedRequest);
        } else if (!ending) {
            return false;  // outside a command: the default effect
        }
    }
    // The system ends the process as soon as a close, log-off or shut-down handler returns, with a
    // code of its own and whatever the run still holds left behind. This one never returns: the run
    // cleans up within its grace and the process ends through the program's own way out, with the
    // run's code (the system still ends it after its own time limit).
    if (IsTermination(kind)) Sleep(INFINITE);
    return true;
}

int InterruptWatcher::Run(const std::function<int(std::stop_token)>& work, std::chrono::milliseconds grace) {
    auto state = std::make_shared<WorkState>();
    Watch watch;
    std::thread worker([state, work] {
        try {
            state->code = work(state->stop.get_token());
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done.Set();
    });
    // A stoppedCode other than 0 is the code of the signal or request the work was stopped for.
    auto finish = [&](int stoppedCode = 0) {
        worker.join();
        return detail::EndedWorkCode(state->error, state->code, stoppedCode);
    };

    HANDLE handles[] = {state->done.Get(), watch.Request()};
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) return finish();

    const int requestCode = watch.Stop();
    state->stop.request_stop();
    if (WaitForSingleObject(state->done.Get(), static_cast<DWORD>(grace.count())) == WAIT_OBJECT_0)
        return finish(requestCode);

    abandoned = true;
    worker.detach();
    return requestCode;
}

bool InterruptWatcher::HasAbandonedWork() { return abandoned; }

void EndProcess(int exitCode) {
    RunExitCleanup();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

// Windows has no such signals: these writes already report an error.
void IgnoreWriteSignals() {}

}  // namespace kelvane::os
