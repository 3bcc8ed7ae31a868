/*
 * Turns time values into the text shown in log messages, working throughout in ticks of 100
 * nanoseconds. The two clock types pass through ToCivil, which splits a count into calendar and
 * clock fields, and then mostly through General for the layout. ToCivil knows nothing of zones, so
 * callers add the offset before they split. The functions at the end go the other way and make
 * these values from a system clock instant, floored to a whole tick.
 */
#include "hosting/VornAppServiceFormats.h"

#include <fmt/format.h>

#include "platform/os/SystemFacts.h"

namespace kelvane::hosting {
namespace {

struct Civil {
    int year;
    unsigned month, day;
    std::int64_t hour, minute, second, fraction;  // fraction in ticks
};

Civil ToCivil(std::chrono::sys_time<Ticks> t) {
    // Flooring to the day keeps the rest non-negative before 1970 too: one tick before the epoch
    // becomes 31 December 1969, 23:59:59 with fraction 9,999,999.
    auto days = std::chrono::floor<std::chrono::days>(t);
    std::chrono::year_month_day ymd{days};
    Ticks rest = t - days;
    auto ticks = rest.count();
    constexpr std::int64_t perSecond = 10'000'000;
    return Civil{static_cast<int>(ymd.year()),
                 static_cast<unsigned>(ymd.month()),
                 static_cast<unsigned>(ymd.day()),
                 ticks / (3600 * perSecond),
                 ticks / (60 * perSecond) % 60,
                 ticks / perSecond % 60,
                 ticks % perSecond};
}

std::string FormatOffset(std::chrono::minutes offset) {
    auto total = offset.count();
    char sign = total < 0 ? '-' : '+';
    // The sign is taken off before dividing, as quotient and remainder would both be negative
    // otherwise: -210 minutes prints as "-03:30".
    if (total < 0) total = -total;
    return fmt::format("{}{:02}:{:02}", sign, total / 60, total % 60);
}

std::string General(const Civil& c) {
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", c.month, c.day, c.year, c.hour, c.minute,
                       c.second);
}

}  // namespace

std::string FormatLogValue(const TimeSpan& value, std::string_view) {
    auto ticks = value.Value.count();
    std::string text;
    // The most negative count has no positive twin; it is far beyond any span printed here.
    std::uint64_t magnitude =
        ticks < 0 ? 0 - static_cast<std::uint64_t>(ticks) : static_cast<std::uint64_t>(ticks);
    if (ticks < 0) text.push_back('-');
    constexpr std::uint64_t perSecond = 10'000'000;
    // For example, 937,845,000,000 ticks are 93,784 seconds and 5,000,000 ticks over, printed as
    // "1.02:03:04.5000000".
    std::uint64_t seconds = magnitude / perSecond;
    std::uint64_t fraction = magnitude % perSecond;
    std::uint64_t days = seconds / 86400;
    if (days > 0) text += fmt::format("{}.", days);
    text += fmt::format("{:02}:{:02}:{:02}", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    if (fraction != 0) text += fmt::format(".{:07}", fraction);
    return text;
}

std::string FormatLogValue(const DateTime& value, std::string_view) {
    return General(ToCivil(value.Value));
}

std::string FormatLogValue(const DateTimeOffset& value, std::string_view spec) {
    // Shifts to the wall clock of the zone, which can change the date: 23:30 UTC at +02:00 prints
    // as 01:30 of the next day.
    Civil c = ToCivil(value.Utc + value.Offset);
    if (spec == "O" || spec == "o")
        return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:07}{}", c.year, c.month, c.day, c.hour,
                           c.minute, c.second, c.fraction, FormatOffset(value.Offset));
    return General(c) + " " + FormatOffset(value.Offset);
}

DateTimeOffset DateTimeOffset::Local(std::chrono::system_clock::time_point instant) {
    auto utc = std::chrono::floor<Ticks>(instant);
    return DateTimeOffset{utc, std::chrono::duration_cast<std::chrono::minutes>(os::LocalUtcOffset(instant))};
}

DateTime LocalDateTime(std::chrono::system_clock::time_point instant) {
    auto local = DateTimeOffset::Local(instant);
    return DateTime{local.Utc + local.Offset};
}

DateTime UtcDateTime(std::chrono::system_clock::time_point instant) {
    return DateTime{std::chrono::floor<Ticks>(instant)};
}

}  // namespace kelvane::hosting
