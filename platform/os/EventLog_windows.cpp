/*
 * Writes entries to the Windows Application event log under one source name. The source is
 * registered by the first write, used by later ones under the same mutex and released by the
 * destructor. Failures, exceptions included, reach the caller only as false.
 */
#include <winsock2.h>

#include <windows.h>

#include <mutex>

#include "platform/os/EventLog.h"
#include "platform/os/WideText.h"

namespace kelvane::os {
namespace {

// The longest text one entry may carry.
constexpr std::size_t kMaxMessage = 31839;

// An unlisted value falls through to information as well.
WORD TypeOf(EventLogEntryType type) {
    switch (type) {
        case EventLogEntryType::Error:
            return EVENTLOG_ERROR_TYPE;
        case EventLogEntryType::Warning:
            return EVENTLOG_WARNING_TYPE;
        case EventLogEntryType::Information:
            break;
    }
    return EVENTLOG_INFORMATION_TYPE;
}

class ApplicationEventLog final : public IEventLog {
  public:
    explicit ApplicationEventLog(std::string sourceName) : sourceName_(WideFromUtf8(sourceName)) {}
    ~ApplicationEventLog() override {
        if (source_ != nullptr) DeregisterEventSource(source_);
    }

    // The try block spans the whole function, so a failing lock or text conversion also ends as
    // false.
    bool Write(EventLogEntryType type, std::uint16_t eventId, std::string_view message) override try {
        std::lock_guard lock(mutex_);
        if (!opened_) {
            // Set before the attempt, so that a failed registration is not repeated on each write.
            opened_ = true;
            source_ = RegisterEventSourceW(nullptr, sourceName_.c_str());
        }
        if (source_ == nullptr) return false;
        std::wstring text = WideFromUtf8(message);
        if (text.size() > kMaxMessage) {
            text.resize(kMaxMessage);
            // The cut can fall inside a surrogate pair; its first half alone would be invalid
            // UTF-16.
            if (IS_HIGH_SURROGATE(text.back())) text.pop_back();
        }
        LPCWSTR strings[] = {text.c_str()};
        return ReportEventW(source_, TypeOf(type), 0, eventId, nullptr, 1, 0, strings, nullptr) != FALSE;
    } catch (...) {
        return false;
    }

  private:
    std::wstring sourceName_;
    std::mutex mutex_;
    bool opened_ = false;
    HANDLE source_ = nullptr;
};

}  // namespace

std::unique_ptr<IEventLog> OpenApplicationEventLog(std::string sourceName) {
    return std::make_unique<ApplicationEventLog>(std::move(sourceName));
}

}  // namespace kelvane::os
