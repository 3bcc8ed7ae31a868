/*
 * Checks and stores call metadata one entry at a time. Nothing is stored until every check has
 * passed, so a throw leaves the entries as they were; a repeated key adds another entry.
 */
#include "platform/grpcweb/Metadata.h"

#include <stdexcept>

#include "platform/text/Ascii.h"

namespace kelvane::grpcweb {

namespace {

bool IsKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

}  // namespace

void Metadata::Add(std::string_view key, std::string value) {
    auto lower = text::ToLowerAscii(key);
    bool validKey = !lower.empty();
    for (const char c : lower) validKey = validKey && IsKeyChar(c);
    if (!validKey) throw std::invalid_argument("Metadata key '" + lower + "' is not a valid header name.");
    if (lower.ends_with("-bin"))
        throw std::invalid_argument("Binary metadata entry '" + lower + "' is not supported.");
    // A byte above 0x7f is refused whether char is signed (it is negative, below 0x20) or unsigned
    // (above 0x7e).
    for (const char c : value)
        if (c < 0x20 || c > 0x7e)
            throw std::invalid_argument("The value of metadata entry '" + lower +
                                        "' holds a character that cannot be sent.");
    entries_.emplace_back(std::move(lower), std::move(value));
}

}  // namespace kelvane::grpcweb
