#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::text {

// A signed span of time in ticks of 100 ns, the resolution of settings texts.
using TimeSpan = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// Culture-invariant time-span text: optional surrounding white space, optional leading "-", then
// days alone ("30" is thirty days) or [days.]hours:minutes[:seconds[.fraction]], hours 0 to 23,
// minutes and seconds 0 to 59, one to seven fraction digits. Nothing on any other text or when the
// span does not fit.
std::optional<TimeSpan> ParseTimeSpan(std::string_view text);

// The constant form [-][d.]hh:mm:ss[.fffffff]: days only when there are any, the seven fraction
// digits only when the fraction is not zero ("00:00:00.0100000", "1.00:00:00").
std::string FormatTimeSpan(TimeSpan span);

}  // namespace kelvane::text
