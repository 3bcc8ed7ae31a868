/*
 * Pins the log text that FormatLogValue gives for spans and points in time. Each case starts from
 * fixed ticks or a calendar instant and compares the exact string, so a rounded value or a lost
 * digit fails. The zone test changes TZ for the whole process and clears it at its end.
 */
#include <gtest/gtest.h>

#include "hosting/VornAppServiceFormats.h"

namespace kelvane::hosting {
namespace {

using namespace std::chrono;

// One tick is 100 nanoseconds.
constexpr std::int64_t kSecond = 10'000'000;

TEST(VornAppServiceFormats, TimeSpans) {
    // The fraction has seven digits or is left out when zero, days appear from 86400 seconds on,
    // and the sign stands once in front: -(86400 * kSecond + 5) gives -1.00:00:00.0000005.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00:00"},
        {1, "00:00:00.0000001"},
        {(3600 + 2 * 60 + 3) * kSecond, "01:02:03"},
        {(3600 + 2 * 60 + 3) * kSecond + 4'560'000, "01:02:03.4560000"},
        {86400 * kSecond, "1.00:00:00"},
        {(2 * 86400 + 5) * kSecond + 1, "2.00:00:05.0000001"},
        {-90 * kSecond, "-00:01:30"},
        {-(86400 * kSecond + 5), "-1.00:00:00.0000005"},
    };
    for (const auto& [ticks, text] : cases)
        EXPECT_EQ(FormatLogValue(TimeSpan{Ticks(ticks)}, ""), text) << ticks;
}

TEST(VornAppServiceFormats, DatesWithAndWithoutOffset) {
    // 2024-03-05 07:08:09.1234567 UTC
    sys_time<Ticks> instant =
        sys_days(year(2024) / 3 / 5) + hours(7) + minutes(8) + seconds(9) + Ticks(1234567);
    // Without a format the fraction is dropped; O keeps its seven digits.
    EXPECT_EQ(FormatLogValue(DateTime{instant}, ""), "03/05/2024 07:08:09");
    EXPECT_EQ(FormatLogValue(DateTimeOffset{instant, minutes(0)}, ""), "03/05/2024 07:08:09 +00:00");
    EXPECT_EQ(FormatLogValue(DateTimeOffset{instant, minutes(0)}, "O"), "2024-03-05T07:08:09.1234567+00:00");
    // The offset shifts the clock reading, not the instant.
    EXPECT_EQ(FormatLogValue(DateTimeOffset{instant, -minutes(9 * 60 + 30)}, "O"),
              "2024-03-04T21:38:09.1234567-09:30");
    // 07:08:09 plus 5:45 is 12:53:09.
    EXPECT_EQ(FormatLogValue(DateTimeOffset{instant, minutes(5 * 60 + 45)}, ""),
              "03/05/2024 12:53:09 +05:45");
    // The offset can carry into the next year: 23:00 plus 60 minutes is midnight.
    EXPECT_EQ(FormatLogValue(DateTimeOffset{sys_days(year(1999) / 12 / 31) + hours(23), minutes(60)}, "O"),
              "2000-01-01T00:00:00.0000000+01:00");
}

TEST(VornAppServiceFormats, LocalTimeUsesTheZoneOfTheProcess) {
    ::setenv("TZ", "NPT-5:45", 1);  // +05:45, no daylight saving; a form both C libraries read
    ::tzset();
    // 07:00 UTC reads 12:45 in this zone.
    auto instant = sys_days(year(2024) / 3 / 5) + hours(7);
    auto local = DateTimeOffset::Local(instant);
    EXPECT_EQ(FormatLogValue(local, ""), "03/05/2024 12:45:00 +05:45");
    EXPECT_EQ(FormatLogValue(LocalDateTime(instant), ""), "03/05/2024 12:45:00");
    EXPECT_EQ(FormatLogValue(UtcDateTime(instant), ""), "03/05/2024 07:00:00");
    ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace kelvane::hosting
