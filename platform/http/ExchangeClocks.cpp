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

void ExchangeClocks::Observe(std::uint64_t requestBytesOut, std::uint64_t answerMoves, bool requestOut) {
    const auto now = time_.Now();
    const bool sentMore = requestBytesOut != requestBytes_;
    requestBytes_ = requestBytesOut;
    if (sentMore) lastMoved_ = now;
    if (requestOut && (!requestOut_ || sentMore || !answerDeadline_)) answerDeadline_ = AddSaturating(now, figures_.Answer);
    requestOut_ = requestOut;
    if (answerMoves != answerMoves_) {
        answerMoves_ = answerMoves;
        if (requestOut) lastMoved_ = now;
    }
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
    if (pausedAt_) return std::nullopt;
    const auto now = time_.Now();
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
