/*
 * Splits an absolute address into scheme, host and port, and builds the origin back from them.
 * Parse works from left to right on views of the text and gives up at the first part that does not
 * fit. User info is checked and dropped, and whatever follows the authority is ignored.
 */
#include "platform/grpcweb/ChannelAddress.h"

#include <cstring>

#include "platform/text/Ascii.h"

namespace kelvane::grpcweb {

namespace {

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Unreserved, sub-delimiters and percent escapes; bytes of UTF-8 host names pass.
bool IsRegNameChar(char c) {
    return IsAlpha(c) || IsDigit(c) || std::strchr("-._~!$&'()*+,;=%", c) != nullptr ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Each "%" needs two hex digits after it: "%41" passes, while "%4" and "%zz" do not.
bool ValidPercentEscapes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%' && (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])))
            return false;
    return true;
}

// The result alone cannot tell "no port" from "bad port", so ok does: empty digits, as in "host:",
// give no port with ok still true.
std::optional<int> ParsePort(std::string_view digits, bool& ok) {
    ok = true;
    if (digits.empty()) return std::nullopt;
    // Five digits at most keep the sum within int (99999 at worst); the check at the end then
    // refuses 65536 and above.
    if (digits.size() > 5) {
        ok = false;
        return std::nullopt;
    }
    int port = 0;
    for (const char c : digits) {
        if (!IsDigit(c)) {
            ok = false;
            return std::nullopt;
        }
        port = port * 10 + (c - '0');
    }
    ok = port <= 65535;
    return port;
}

}  // namespace

std::optional<ChannelAddress> ChannelAddress::Parse(std::string_view text) {
    // Refusing blanks and control characters first also keeps NUL away from IsRegNameChar, where
    // strchr would match it as the end of its list.
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;

    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text[0])) return std::nullopt;
    const auto scheme = text.substr(0, colon);
    for (const char c : scheme)
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    auto rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);

    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (!ValidPercentEscapes(authority.substr(0, at))) return std::nullopt;
        authority.remove_prefix(at + 1);
    }

    ChannelAddress address;
    address.Scheme = text::ToLowerAscii(scheme);
    std::string_view portText;
    bool hasPort = false;
    // A bracketed literal is handled apart because its own colons would be taken for the port
    // separator.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        // A closing bracket at index 1 means "[]", an empty literal.
        if (close == std::string_view::npos || close < 2) return std::nullopt;
        for (const char c : authority.substr(1, close - 1))
            if (!IsHex(c) && c != ':' && c != '.') return std::nullopt;
        address.Host = std::string(authority.substr(0, close + 1));
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // The first colon ends the host; a second one lands in the port text and fails there as a
        // non-digit.
        const auto portColon = authority.find(':');
        const auto host = authority.substr(0, portColon);
        if (host.empty() || !ValidPercentEscapes(host)) return std::nullopt;
        for (const char c : host)
            if (!IsRegNameChar(c)) return std::nullopt;
        address.Host = std::string(host);
        if (portColon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(portColon + 1);
        }
    }
    if (hasPort) {
        bool ok = false;
        address.Port = ParsePort(portText, ok);
        if (!ok) return std::nullopt;
    }
    return address;
}

std::string ChannelAddress::Origin() const {
    auto origin = Scheme + "://" + Host;
    if (Port) origin += ":" + std::to_string(*Port);
    return origin;
}

}  // namespace kelvane::grpcweb
