#include "hosting/VornAppService.h"

#include <utf8proc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/logging/ExceptionText.h"

namespace kelvane::hosting {

// ---- process-wide error events ----

struct ProcessErrorEvent::State {
    std::atomic<std::shared_ptr<const std::vector<Handler>>> handlers{
        std::make_shared<const std::vector<Handler>>()};
};

ProcessErrorEvent::ProcessErrorEvent() : state_(std::make_shared<State>()) {}

void ProcessErrorEvent::Add(const Handler& handler) {
    if (!handler) return;
    auto current = state_->handlers.load();
    while (true) {
        auto next = std::make_shared<std::vector<Handler>>(*current);
        next->push_back(handler);
        if (state_->handlers.compare_exchange_weak(current,
                                                   std::shared_ptr<const std::vector<Handler>>(next)))
            return;
    }
}

void ProcessErrorEvent::Remove(const Handler& handler) {
    auto current = state_->handlers.load();
    while (true) {
        auto next = std::make_shared<std::vector<Handler>>(*current);
        // The last one added goes first, as when the same handler was added twice.
        for (auto it = next->rbegin(); it != next->rend(); ++it)
            if (*it == handler) {
                next->erase(std::next(it).base());
                break;
            }
        if (next->size() == current->size()) return;
        if (state_->handlers.compare_exchange_weak(current,
                                                   std::shared_ptr<const std::vector<Handler>>(next)))
            return;
    }
}

bool ProcessErrorEvent::Contains(const Handler& handler) const {
    auto current = state_->handlers.load();
    for (const auto& h : *current)
        if (h == handler) return true;
    return false;
}

void ProcessErrorEvent::Raise(const std::exception_ptr& error) const {
    auto current = state_->handlers.load();
    for (const auto& handler : *current) {
        try {
            (*handler)(error);
        } catch (...) {
        }
    }
}

ProcessErrorEvent& UnhandledErrorEvent() {
    static ProcessErrorEvent event;
    return event;
}

ProcessErrorEvent& UnobservedTaskErrorEvent() {
    static ProcessErrorEvent event;
    return event;
}

void ReportUnobservedTaskError(const std::exception_ptr& error) {
    UnobservedTaskErrorEvent().Raise(error);
}

// ---- process defaults ----

namespace {

std::string ErrorText(const std::exception_ptr& error) {
    if (!error) return "std::terminate was called without an active exception";
    return logging::DescribeException(error);
}

void WriteErrorLine(const char* prefix, const std::exception_ptr& error) {
    std::string line = prefix + ErrorText(error) + "\n";
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

[[noreturn]] void OnTerminate() {
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) UnhandledErrorEvent().Raise(std::current_exception());
    std::fflush(nullptr);
    std::abort();
}

}  // namespace

const ProcessErrorEvent::Handler& VornAppService::ConsoleUnhandledException() {
    static const ProcessErrorEvent::Handler handler =
        std::make_shared<const std::function<void(const std::exception_ptr&)>>(
            [](const std::exception_ptr& error) { WriteErrorLine("*** Unhandled exception: ", error); });
    return handler;
}

const ProcessErrorEvent::Handler& VornAppService::ConsoleUnobservedTaskException() {
    static const ProcessErrorEvent::Handler handler =
        std::make_shared<const std::function<void(const std::exception_ptr&)>>(
            [](const std::exception_ptr& error) {
                WriteErrorLine("*** Unobserved task exception: ", error);
            });
    return handler;
}

void VornAppService::SetDefaults() {
    // Regular expressions of this program have no match time-out to set: none is matched against
    // outside input.
    static std::once_flag once;
    std::call_once(once, [] {
        std::set_terminate(OnTerminate);
        UnhandledErrorEvent().Add(ConsoleUnhandledException());
        UnobservedTaskErrorEvent().Add(ConsoleUnobservedTaskException());
    });
}

bool VornAppService::CanNormalize() {
    static const char kText[] = "\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5";
    auto* composed = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(kText));
    auto* decomposed = utf8proc_NFD(reinterpret_cast<const utf8proc_uint8_t*>(kText));
    bool differ =
        composed != nullptr && decomposed != nullptr &&
        std::strcmp(reinterpret_cast<const char*>(composed), reinterpret_cast<const char*>(decomposed)) != 0;
    std::free(composed);
    std::free(decomposed);
    return differ;
}

std::string VornAppService::DebugViewRedactor(const DebugViewContext& context) {
    return hosting::DebugViewRedactor(context);
}

}  // namespace kelvane::hosting
