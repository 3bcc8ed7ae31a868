#include "platform/http/ExchangeClocks.h"

#include <algorithm>
#include <chrono>

namespace kelvane::http {

std::string SecondsText(TimeProvider::Duration duration) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

void ExchangeClocks::BeginWait() {
    const auto now = time_.Now();
    lastMoved_ = now;
    if (figures_.Whole && !wholeDeadline_) wholeDeadline_ = AddSaturating(now, *figures_.Whole);
}

std::optional<std::string> ExchangeClocks::Observe(std::uint64_t requestBytesOut, std::uint64_t answerMoves,
                                                   bool requestOut) {
    const auto now = time_.Now();
    const bool sentMore = requestBytesOut != requestBytes_;
    requestBytes_ = requestBytesOut;
    if (sentMore) lastMoved_ = now;
    // The answer's deadline is set once the request is out, and again while its last bytes leave.
    if (requestOut && (sentMore || !answerDeadline_)) answerDeadline_ = AddSaturating(now, figures_.Answer);
    if (answerMoves != answerMoves_) {
        answerMoves_ = answerMoves;
        if (requestOut) lastMoved_ = now;
    }
    return ExpiredAt(now);
}

void ExchangeClocks::PauseAnswer() {
    if (!pausedAt_) pausedAt_ = time_.Now();
}

void ExchangeClocks::ResumeAnswer() {
    if (!pausedAt_) return;
    const auto paused = time_.Now() - *pausedAt_;
    pausedAt_.reset();
    if (answerDeadline_) answerDeadline_ = AddSaturating(*answerDeadline_, paused);
    if (wholeDeadline_) wholeDeadline_ = AddSaturating(*wholeDeadline_, paused);
}

std::optional<std::string> ExchangeClocks::Expired() const {
    return ExpiredAt(time_.Now());
}

std::optional<std::string> ExchangeClocks::ExpiredAt(TimePoint now) const {
    if (pausedAt_) return std::nullopt;
    if (now >= AddSaturating(lastMoved_, figures_.Stall))
        return "nothing came or went for " + SecondsText(figures_.Stall);
    if (answerDeadline_ && now >= *answerDeadline_)
        return "the answer was not complete within " + SecondsText(figures_.Answer);
    if (wholeDeadline_ && now >= *wholeDeadline_)
        return "the exchange did not end within " + SecondsText(*figures_.Whole);
    return std::nullopt;
}

ExchangeClocks::TimePoint ExchangeClocks::WakeAt() const {
    auto at = AddSaturating(lastMoved_, figures_.Stall);
    if (answerDeadline_) at = std::min(at, *answerDeadline_);
    if (wholeDeadline_) at = std::min(at, *wholeDeadline_);
    return at;
}

}  // namespace kelvane::http
