#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/http/ExchangeClocks.h"
#include "support/ManualTimeProvider.h"

namespace kelvane::http {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::seconds;

// What the transfer shows at second t of a wait that began at 0.
struct Shown {
    std::uint64_t requestBytes = 0;
    std::uint64_t answerMoves = 0;
    bool requestOut = false;
    bool paused = false;
};

struct Case {
    const char* name;
    bool whole;  // a request held in memory
    std::function<Shown(long t)> at;
    std::optional<long> expiresAt;  // seconds; none: still alive at the horizon
    std::string reason;             // the start of the reason
};

// The shipped figures: 90 s of silence, 5 minutes for the answer, 110 s for a request in memory.
constexpr long kHorizon = 3600;

TEST(ExchangeClocks, SilenceAndDeadlinesAtTheShippedFigures) {
    const Case cases[] = {
        {"an upload never read, with an early answer trickled every second", false,
         [](long t) { return Shown{1000, static_cast<std::uint64_t>(t), false}; }, 90, "nothing came or went for 90 s"},
        {"an upload never read, with an early byte every 89 s", false,
         [](long t) { return Shown{1000, static_cast<std::uint64_t>(t / 89), false}; }, 90, "nothing came or went"},
        {"a slow upload that moves every 89 s for an hour", false,
         [](long t) { return Shown{static_cast<std::uint64_t>(t / 89), 0, false}; }, std::nullopt, ""},
        {"the head at once, then a slow upload", false,
         [](long t) { return Shown{static_cast<std::uint64_t>(t / 30), 1, false}; }, std::nullopt, ""},
        {"a complete upload whose answer starts after 60 s", false,
         [](long t) { return Shown{5000, t >= 60 ? static_cast<std::uint64_t>(t) : 0u, true}; }, 300,
         "the answer was not complete within 300 s"},
        {"an answer trickled after the upload", false,
         [](long t) { return Shown{5000, static_cast<std::uint64_t>(t), true}; }, 300, "the answer was not complete"},
        {"the last request bytes leave late: the answer clock starts again", false,
         [](long t) { return Shown{t < 200 ? static_cast<std::uint64_t>(t / 60) : 3u, static_cast<std::uint64_t>(t), true}; },
         180 + 300, "the answer was not complete"},
        {"a unary call: handshake held 85 s, then interim answers only", true,
         [](long t) { return Shown{t >= 85 ? 10u : 0u, 0, true}; }, 110, "the exchange did not end within 110 s"},
        {"a unary call whose answer trickles", true,
         [](long t) { return Shown{10, static_cast<std::uint64_t>(t), true}; }, 110, "the exchange did not end"},
        {"a unary call whose server is silent", true, [](long) { return Shown{10, 0, true}; }, 90, "nothing came or went"},
        {"the caller stops reading for ten minutes: neither deadline runs", true,
         [](long t) {
             return Shown{10, static_cast<std::uint64_t>(std::min(t, 20L) + std::max(0L, t - 620)), true, t >= 20 && t < 620};
         },
         110 + 600, "the exchange did not end"},
    };
    for (const auto& c : cases) {
        testing::ManualTimeProvider time;
        ExchangeClocks clocks(time, {90s, 300s, c.whole ? std::optional<TimeProvider::Duration>(110s) : std::nullopt});
        clocks.BeginWait();
        bool paused = false;
        std::optional<long> expired;
        std::string reason;
        for (long t = 0; t <= kHorizon && !expired; ++t) {
            time.Advance(t == 0 ? 0s : 1s);
            const auto shown = c.at(t);
            if (shown.paused != paused) {
                paused = shown.paused;
                if (paused) {
                    clocks.PauseAnswer();
                } else {
                    clocks.ResumeAnswer();
                    clocks.BeginWait();  // the caller reads again
                }
            }
            const auto why = clocks.Observe(shown.requestBytes, shown.answerMoves, shown.requestOut);
            EXPECT_EQ(why, clocks.Expired()) << c.name << " at " << t;
            if (why) {
                expired = t;
                reason = *why;
            } else if (!paused) {
                EXPECT_GT(clocks.WakeAt(), time.Now()) << c.name << " at " << t;
            }
        }
        EXPECT_EQ(expired, c.expiresAt) << c.name << ": " << reason;
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.name << ": " << reason;
    }
}

// Silence is counted only while a caller waits: a new wait starts the count afresh.
TEST(ExchangeClocks, SilenceCountsFromTheStartOfEachWait) {
    testing::ManualTimeProvider time;
    ExchangeClocks clocks(time, {90s, 300s, std::nullopt});
    clocks.BeginWait();
    clocks.Observe(0, 0, false);
    time.Advance(80s);
    EXPECT_FALSE(clocks.Expired());
    time.Advance(600s);  // the caller was busy elsewhere
    clocks.BeginWait();
    clocks.Observe(0, 0, false);
    EXPECT_FALSE(clocks.Expired());
    EXPECT_EQ(clocks.WakeAt(), time.Now() + 90s);
    time.Advance(90s);
    EXPECT_EQ(clocks.Expired(), "nothing came or went for 90 s");
}

TEST(ExchangeClocks, SecondsText) {
    EXPECT_EQ(SecondsText(90s), "90 s");
    EXPECT_EQ(SecondsText(2500ms), "2.5 s");
}

}  // namespace
}  // namespace kelvane::http
