/*
 * Converts between text and a count of 100 ns ticks. Parsing moves one position through the text
 * with ReadNumber, collects the fields and sums them with overflow checks; formatting divides the
 * magnitude back into the same fields. Both directions keep the sign apart, so the fields
 * themselves are never negative.
 */
#include "platform/text/TimeSpanText.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace kelvane::text {

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr std::int64_t kTicksPerHour = 60 * kTicksPerMinute;
constexpr std::int64_t kTicksPerDay = 24 * kTicksPerHour;

bool IsSpace(char c) {
    // std::isspace is undefined for negative values, which a plain char can hold for bytes above
    // 127.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Reads decimal digits at pos into value; false when there are none or they overflow.
bool ReadNumber(std::string_view text, std::size_t& pos, std::int64_t& value, std::size_t* digits = nullptr) {
    std::size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a next digit of 7 gives exactly the maximum and 8 is refused.
        if (value > (std::numeric_limits<std::int64_t>::max() - (text[pos] - '0')) / 10) return false;
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    if (digits) *digits = pos - start;
    return pos > start;
}

}  // namespace

std::optional<TimeSpan> ParseTimeSpan(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    std::size_t pos = 0;
    std::int64_t first = 0;
    if (!ReadNumber(text, pos, first)) return std::nullopt;

    std::int64_t days = 0, hours = 0, minutes = 0, seconds = 0, fraction = 0;
    if (pos == text.size()) {
        days = first;
    } else {
        // The character after the first number gives that number its meaning: "1.02:03" is one
        // day, two hours and three minutes, while "02:03" starts with the hours. "1.5" fails below
        // for want of a colon.
        if (text[pos] == '.') {
            days = first;
            ++pos;
            if (!ReadNumber(text, pos, hours)) return std::nullopt;
        } else {
            hours = first;
        }
        if (pos >= text.size() || text[pos] != ':') return std::nullopt;
        ++pos;
        if (!ReadNumber(text, pos, minutes)) return std::nullopt;
        if (pos < text.size()) {
            if (text[pos] != ':') return std::nullopt;
            ++pos;
            if (!ReadNumber(text, pos, seconds)) return std::nullopt;
            if (pos < text.size()) {
                if (text[pos] != '.') return std::nullopt;
                ++pos;
                std::size_t digits = 0;
                if (!ReadNumber(text, pos, fraction, &digits) || digits > 7) return std::nullopt;
                // Scales the digits to ticks: ".01" is read as 1 with two digits, and five
                // multiplications make it 100000 ticks, or 10 ms.
                for (std::size_t i = digits; i < 7; ++i) fraction *= 10;
            }
        }
        if (pos != text.size()) return std::nullopt;
        // These limits keep rest below one day, so only the product of the days and the final sum
        // can overflow.
        if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    }
    std::int64_t ticks = 0;
    if (__builtin_mul_overflow(days, kTicksPerDay, &ticks)) return std::nullopt;
    std::int64_t rest =
        hours * kTicksPerHour + minutes * kTicksPerMinute + seconds * kTicksPerSecond + fraction;
    if (__builtin_add_overflow(ticks, rest, &ticks)) return std::nullopt;
    return TimeSpan(negative ? -ticks : ticks);
}

// For example, 864000100000 ticks split into one day and a fraction of 100000, giving
// "1.00:00:00.0100000".
std::string FormatTimeSpan(TimeSpan span) {
    std::int64_t ticks = span.count();
    // The magnitude as unsigned, so that the most negative span has one too.
    std::uint64_t magnitude =
        ticks < 0 ? 0 - static_cast<std::uint64_t>(ticks) : static_cast<std::uint64_t>(ticks);
    std::uint64_t days = magnitude / kTicksPerDay;
    std::uint64_t rest = magnitude % kTicksPerDay;
    unsigned hours = static_cast<unsigned>(rest / kTicksPerHour);
    unsigned minutes = static_cast<unsigned>(rest % kTicksPerHour / kTicksPerMinute);
    unsigned seconds = static_cast<unsigned>(rest % kTicksPerMinute / kTicksPerSecond);
    unsigned fraction = static_cast<unsigned>(rest % kTicksPerSecond);
    std::string out = ticks < 0 ? "-" : "";
    char buffer[64];
    if (days > 0) out += std::to_string(days) + ".";
    std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", hours, minutes, seconds);
    out += buffer;
    if (fraction != 0) {
        std::snprintf(buffer, sizeof buffer, ".%07u", fraction);
        out += buffer;
    }
    return out;
}

}  // namespace kelvane::text
