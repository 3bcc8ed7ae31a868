#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace kelvane::logging {

// Event id of a log method: the 32-bit FNV-1a hash of its name (each UTF-16 code unit XORed in whole),
// read as a signed 32-bit integer and made non-negative. Names are ASCII, so each byte is one code unit.
constexpr std::int32_t EventIdFromName(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (char c : name) {
        auto unit = static_cast<unsigned char>(c);
        if (unit >= 0x80) throw std::invalid_argument("log method names are ASCII");
        hash ^= unit;
        hash *= 16777619u;
    }
    auto value = static_cast<std::int32_t>(hash);
    if (value == INT32_MIN) throw std::overflow_error("event id has no non-negative form");
    return value < 0 ? -value : value;
}

// Numeric id and name of a log event. The name must outlive the id (log methods use literals).
struct EventId {
    std::int32_t Id = 0;
    std::string_view Name;

    constexpr EventId() = default;
    constexpr EventId(std::int32_t id, std::string_view name = {}) : Id(id), Name(name) {}
    // The event of the log method with this name.
    static constexpr EventId FromName(std::string_view name) { return EventId(EventIdFromName(name), name); }

    friend constexpr bool operator==(const EventId& a, const EventId& b) { return a.Id == b.Id; }
};

}  // namespace kelvane::logging
