#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/http/TimeProvider.h"

namespace kelvane::http {

// The time bounds of one exchange, as rules over what moved and when. The transfer loop reports
// the counts it sees at each turn and waits no longer than WakeAt; Expired says when to give up.
//
// - Silence: while a caller waits, something must move at least once per Stall. Until the request
//   is out only request bytes leaving count, whatever the server sends meanwhile: an early answer
//   trickled byte by byte does not keep an upload the server never reads alive. Once it is out the
//   answer's bytes count too (interim answers are no movement; the caller does not report them).
// - Answer: once the request is out, the answer must be complete within Answer; it restarts when
//   request bytes still leave later (the connection takes its last bytes).
// - Whole: a request held whole in memory must be done within Whole of the exchange's first wait,
//   connect included, so that a call and its retries end in bounded time whatever the server does.
// Both deadlines stand still while receiving is paused because the caller does not read.
class ExchangeClocks {
  public:
    using Duration = TimeProvider::Duration;
    using TimePoint = TimeProvider::TimePoint;

    struct Figures {
        Duration Stall;
        Duration Answer;
        std::optional<Duration> Whole;
    };

    ExchangeClocks(const TimeProvider& time, Figures figures) : time_(time), figures_(figures) {}

    // A caller starts to wait: silence is counted from now.
    void BeginWait();
    // What the transfer shows: request bytes that left the handler, a count of answer movements,
    // and whether the transport has taken the end of the request. Gives what Expired would give
    // at the same instant, so that a turn of the transfer loop reads the clock once here.
    std::optional<std::string> Observe(std::uint64_t requestBytesOut, std::uint64_t answerMoves,
                                       bool requestOut);
    // Receiving paused because the caller does not read, and resumed.
    void PauseAnswer();
    void ResumeAnswer();

    // Why the exchange must end now, if it must.
    std::optional<std::string> Expired() const;
    // When Expired may next hold.
    TimePoint WakeAt() const;

  private:
    std::optional<std::string> ExpiredAt(TimePoint now) const;

    const TimeProvider& time_;
    Figures figures_;
    TimePoint lastMoved_{};
    std::uint64_t requestBytes_ = 0;
    std::uint64_t answerMoves_ = 0;
    std::optional<TimePoint> answerDeadline_;  // set once the request is out
    std::optional<TimePoint> wholeDeadline_;
    std::optional<TimePoint> pausedAt_;
};

// "90 s", "2.5 s".
std::string SecondsText(TimeProvider::Duration duration);

}  // namespace kelvane::http
