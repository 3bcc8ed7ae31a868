/*
 * Checks the conversion between TimeSpan values and their text form,
 * days.hours:minutes:seconds.fraction, with one table for parsing and one for formatting. The
 * formatting table is also parsed back, so the two functions have to agree with each other.
 */
#include "platform/text/TimeSpanText.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvane::text {
namespace {

using namespace std::chrono_literals;

TEST(TimeSpanTextTest, ParsesDaysOrClockFormsAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<TimeSpan> expected;
    };
    // A bare number counts days, so "12" is twelve days, while "02:03" is hours and minutes. In
    // "1.02:03" the day adds 24 hours to 2, giving 26 hours and 3 minutes. One tick is the seventh
    // fraction digit, 100 nanoseconds.
    const Case cases[] = {
        {"30", std::chrono::hours(24 * 30)},
        {"0", 0s},
        {"00:00:30", 30s},
        {"00:00:00.005", 5ms},
        {"00:00:00.0000001", TimeSpan(1)},
        {"1.00:00:00", std::chrono::hours(24)},
        {"1.02:03", std::chrono::hours(26) + 3min},
        {"02:03", 2h + 3min},
        {"  -00:00:01.5 ", -1500ms},
        {"\t12:00:00\n", 12h},
        {"10675199.02:48:05.4775807", TimeSpan(std::numeric_limits<std::int64_t>::max())},
        {"10675200", std::nullopt},  // does not fit
        {"99999999999999999999", std::nullopt},
        {"24:00:00", std::nullopt},
        {"00:60:00", std::nullopt},
        {"00:00:60", std::nullopt},
        {"00:00:00.00000001", std::nullopt},  // eight fraction digits
        {"00:00.5", std::nullopt},
        {"1.", std::nullopt},
        {"12", std::chrono::hours(24 * 12)},
        {"12:", std::nullopt},
        {"+00:00:01", std::nullopt},
        {"- 1", std::nullopt},
        {"1 2", std::nullopt},
        {"00:00:01,5", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTimeSpan(c.text), c.expected) << '"' << c.text << '"';
}

TEST(TimeSpanTextTest, FormatsTheConstantFormAndReadsItBack) {
    struct Case {
        TimeSpan span;
        const char* text;
    };
    // The fraction is written with seven digits or left out when zero, and the days appear only
    // when there are some.
    const Case cases[] = {
        {10ms, "00:00:00.0100000"},
        {500ms, "00:00:00.5000000"},
        {0s, "00:00:00"},
        {std::chrono::hours(24), "1.00:00:00"},
        {std::chrono::hours(24 * 30) + 5s, "30.00:00:05"},
        {-1500ms, "-00:00:01.5000000"},
        {TimeSpan(1), "00:00:00.0000001"},
        {TimeSpan(std::numeric_limits<std::int64_t>::min()), "-10675199.02:48:05.4775808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatTimeSpan(c.span), c.text);
        // The smallest value has no positive counterpart in 64 bits, so reading it back is not
        // required.
        if (c.span.count() != std::numeric_limits<std::int64_t>::min()) {
            EXPECT_EQ(ParseTimeSpan(c.text), c.span) << c.text;
        }
    }
}

}  // namespace
}  // namespace kelvane::text
