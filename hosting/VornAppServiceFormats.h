#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Time values of the diagnostics messages, each printed in one fixed, culture-invariant form.
namespace kelvane::hosting {

// 100-nanosecond units, the finest step the printed forms show.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// A length of time: [-][d.]hh:mm:ss[.fffffff].
struct TimeSpan {
    Ticks Value{0};
};
std::string FormatLogValue(const TimeSpan& value, std::string_view spec);

// A clock reading without offset (UTC or local as the message says): MM/dd/yyyy HH:mm:ss.
struct DateTime {
    std::chrono::sys_time<Ticks> Value;
};
std::string FormatLogValue(const DateTime& value, std::string_view spec);

// An instant with the offset of the zone it is read in: MM/dd/yyyy HH:mm:ss +hh:mm, or with the
// spec "O" yyyy-MM-ddTHH:mm:ss.fffffff+hh:mm.
struct DateTimeOffset {
    std::chrono::sys_time<Ticks> Utc;
    std::chrono::minutes Offset{0};

    // The instant read in the local time zone.
    static DateTimeOffset Local(std::chrono::system_clock::time_point instant);
};
std::string FormatLogValue(const DateTimeOffset& value, std::string_view spec);

// The local clock reading of an instant, without offset.
DateTime LocalDateTime(std::chrono::system_clock::time_point instant);
DateTime UtcDateTime(std::chrono::system_clock::time_point instant);

}  // namespace kelvane::hosting
