/*
 * Turns a quota and a period, both given as text, into a whole number of processors. Text that is
 * not entirely digits after trimming, or exceeds 64 bits, counts as no limit.
 */
#include "platform/os/SystemFacts.h"

#include <charconv>
#include <climits>
#include <cstdint>

namespace kelvane::os {
namespace {

std::string_view Trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::uint64_t> Unsigned(std::string_view text) {
    text = Trimmed(text);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> ProcessorsInCpuLimit(std::string_view quota, std::string_view period) {
    auto q = Unsigned(quota);  // "max" and "-1" say there is no limit
    auto p = Unsigned(period);
    if (!q || !p || *p == 0) return std::nullopt;
    // Adding the remainder's share separately rounds up without risking overflow: 150000 per
    // 100000 gives 2. A quota of 0 still yields 1.
    std::uint64_t whole = *q / *p + (*q % *p != 0 ? 1 : 0);
    if (whole == 0) return 1;
    return whole > INT_MAX ? INT_MAX : static_cast<int>(whole);
}

}  // namespace kelvane::os
