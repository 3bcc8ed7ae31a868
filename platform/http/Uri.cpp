#include "platform/http/Uri.h"

#include "platform/text/Ascii.h"
#include "platform/text/PercentEncoding.h"

#include <utility>

namespace kelvane::http {

namespace {

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return text::HexDigitValue(c) >= 0;
}
bool IsUnreserved(char c) {
    return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool IsSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Letters, digits, the unreserved and sub-delimiter marks, the extra characters given and percent
// escapes. Bytes of UTF-8 text pass, as in internationalised paths.
bool IsPart(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (text::PercentEscapeAt(text, i) < 0) return false;
            i += 2;
        } else if (!IsUnreserved(c) && !IsSubDelim(c) && extra.find(c) == std::string_view::npos &&
                   static_cast<unsigned char>(c) < 0x80) {
            return false;
        }
    }
    return true;
}

bool IsScheme(std::string_view text) {
    if (text.empty() || !IsAlpha(text[0])) return false;
    for (const char c : text)
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// The hex groups of one side of "::"; an IPv4 address may end the last side.
bool ReadGroups(std::string_view side, bool ipv4Allowed, int& count) {
    if (side.empty()) return true;
    for (;;) {
        const auto colon = side.find(':');
        const auto group = side.substr(0, colon);
        if (colon == std::string_view::npos && ipv4Allowed && group.find('.') != std::string_view::npos) {
            count += 2;
            return IsIPv4Address(group);
        }
        if (group.empty() || group.size() > 4) return false;
        for (const char c : group)
            if (!IsHex(c)) return false;
        ++count;
        if (colon == std::string_view::npos) return true;
        side.remove_prefix(colon + 1);
    }
}

// A number as the resolver reads one part of an address: decimal, octal with a leading 0, or hex
// after "0x".
bool IsAddressNumber(std::string_view part) {
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        for (const char c : part.substr(2))
            if (!IsHex(c)) return false;
        return true;
    }
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether a resolver could take the host for a numeric address (one to four numbers in any base,
// "0x7f.1"), or it is a run of digits and dots, even one that no resolver reads as an address.
bool LooksNumeric(std::string_view host) {
    if (host.find_first_not_of("0123456789.") == std::string_view::npos) return true;
    if (host.ends_with('.')) host.remove_suffix(1);
    for (;;) {
        const auto dot = host.find('.');
        if (!IsAddressNumber(host.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        host.remove_prefix(dot + 1);
    }
}

UriError ParseHost(std::string_view host, Uri& uri) {
    if (host.empty()) return UriError::NoHost;
    if (host.front() == '[') {
        if (host.size() < 2 || host.back() != ']' || !IsIPv6Address(host.substr(1, host.size() - 2)))
            return UriError::BadIPv6;
        uri.HostKind = UriHostKind::IPv6;
    } else if (LooksNumeric(host)) {
        // Resolvers read shorthand, octal and hex forms as other addresses: only the plain form,
        // so that the address shown and matched is the one connected to.
        if (!IsIPv4Address(host)) return UriError::BadIPv4;
        uri.HostKind = UriHostKind::IPv4;
    } else {
        // The connection decodes escapes and maps international names to other ASCII names
        // ("l%6fcalhost", fullwidth letters, "\u3002" for a dot): only names that read as written.
        for (const char c : host) {
            if (c == '%') return UriError::EscapedHost;
            if (static_cast<unsigned char>(c) >= 0x80) return UriError::NonAsciiHost;
            if (!IsUnreserved(c)) return UriError::BadHost;
        }
        uri.HostKind = UriHostKind::Name;
    }
    uri.Host = std::string(host);
    return UriError::None;
}

UriError ParseAuthority(std::string_view authority, Uri& uri) {
    uri.HasAuthority = true;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto userInfo = authority.substr(0, at);
        if (!IsPart(userInfo, ":")) return UriError::BadUserInfo;
        uri.UserInfo = std::string(userInfo);
        authority.remove_prefix(at + 1);
    }
    const auto parts = SplitHostAndPort(authority);
    if (!parts) return authority.find(']') == std::string_view::npos ? UriError::BadIPv6 : UriError::BadHost;
    const auto [host, port] = *parts;
    if (const auto error = ParseHost(host, uri); error != UriError::None) return error;
    if (port && !port->empty()) {
        uri.Port = ParsePort(*port);
        if (!uri.Port) return UriError::BadPort;
    }
    return UriError::None;
}

}  // namespace

std::string_view Describe(UriError error) {
    switch (error) {
        case UriError::None:
            return "it is well formed";
        case UriError::Empty:
            return "it is empty";
        case UriError::Control:
            return "it holds a blank or a control character";
        case UriError::NoScheme:
            return "it has no scheme";
        case UriError::BadScheme:
            return "the scheme is malformed";
        case UriError::NoAuthority:
            return "it has no host after the scheme";
        case UriError::BadUserInfo:
            return "the user information is malformed";
        case UriError::NoHost:
            return "the host is empty";
        case UriError::BadHost:
            return "the host is malformed";
        case UriError::EscapedHost:
            return "the host holds a %-escape";
        case UriError::NonAsciiHost:
            return "the host holds a character outside ASCII; an international name is written in its xn-- form";
        case UriError::BadIPv4:
            return "the host reads as an IPv4 address but is not four decimal numbers from 0 to 255";
        case UriError::BadIPv6:
            return "the IPv6 address is malformed";
        case UriError::BadPort:
            return "the port is not a number from 1 to 65535";
        case UriError::BadPath:
            return "the path is malformed";
        case UriError::BadQuery:
            return "the query is malformed";
        case UriError::BadFragment:
            return "the fragment is malformed";
    }
    return "it is malformed";
}

std::optional<std::uint16_t> ParsePort(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    // Nothing listens on port 0: in an address it is always a slip.
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool IsIPv4Address(std::string_view text) {
    int parts = 0;
    for (;;) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        int value = 0;
        for (const char c : part) {
            if (!IsDigit(c)) return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255 || ++parts > 4) return false;
        if (dot == std::string_view::npos) return parts == 4;
        text.remove_prefix(dot + 1);
    }
}

bool IsIPv6Address(std::string_view text) {
    int count = 0;
    const auto gap = text.find("::");
    if (gap == std::string_view::npos) return ReadGroups(text, true, count) && count == 8;
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    return ReadGroups(text.substr(0, gap), false, count) && ReadGroups(text.substr(gap + 2), true, count) &&
           count <= 7;
}

std::optional<std::vector<unsigned char>> IpAddressBytes(std::string_view text) {
    std::vector<unsigned char> bytes;
    if (IsIPv4Address(text)) {
        for (;;) {
            const auto dot = text.find('.');
            int value = 0;
            for (const char c : text.substr(0, dot)) value = value * 10 + (c - '0');
            bytes.push_back(static_cast<unsigned char>(value));
            if (dot == std::string_view::npos) return bytes;
            text.remove_prefix(dot + 1);
        }
    }
    if (!IsIPv6Address(text)) return std::nullopt;
    // The groups of one side of "::", an IPv4 address last; the text is known to be well formed.
    const auto read = [](std::string_view side, std::vector<unsigned char>& out) {
        while (!side.empty()) {
            const auto colon = side.find(':');
            const auto group = side.substr(0, colon);
            if (const auto v4 = group.find('.') != std::string_view::npos ? IpAddressBytes(group) : std::nullopt) {
                out.insert(out.end(), v4->begin(), v4->end());
            } else {
                unsigned value = 0;
                for (const char c : group) value = value * 16 + static_cast<unsigned>(text::HexDigitValue(c));
                out.push_back(static_cast<unsigned char>(value >> 8));
                out.push_back(static_cast<unsigned char>(value & 0xFF));
            }
            if (colon == std::string_view::npos) break;
            side.remove_prefix(colon + 1);
        }
    };
    const auto gap = text.find("::");
    read(text.substr(0, gap), bytes);
    if (gap != std::string_view::npos) {
        std::vector<unsigned char> tail;
        read(text.substr(gap + 2), tail);
        bytes.resize(16 - tail.size(), 0);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
    return bytes;
}

std::optional<HostAndPort> SplitHostAndPort(std::string_view authority) {
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const auto after = authority.substr(close + 1);
        if (after.empty()) return HostAndPort{authority, std::nullopt};
        if (after.front() != ':') return std::nullopt;
        return HostAndPort{authority.substr(0, close + 1), after.substr(1)};
    }
    const auto colon = authority.find(':');
    if (colon == std::string_view::npos) return HostAndPort{authority, std::nullopt};
    return HostAndPort{authority.substr(0, colon), authority.substr(colon + 1)};
}

bool HasSchemeAndAuthority(std::string_view text) {
    const auto separator = text.find("://");
    return separator != std::string_view::npos && IsScheme(text.substr(0, separator));
}

UriParseResult ParseUriReference(std::string_view text) {
    const auto fail = [](UriError error) { return UriParseResult{std::nullopt, error}; };
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return fail(UriError::Control);

    Uri uri;
    auto rest = text;
    // A colon before any "/", "?" or "#" ends a scheme; a relative reference cannot hold one there.
    if (const auto colon = rest.find_first_of(":/?#");
        colon != std::string_view::npos && rest[colon] == ':') {
        if (!IsScheme(rest.substr(0, colon))) return fail(UriError::BadScheme);
        uri.Scheme = text::ToLowerAscii(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        if (const auto error = ParseAuthority(rest.substr(0, end), uri); error != UriError::None)
            return fail(error);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    // The fragment from the first "#", then the query from the first "?" before it.
    const std::pair<char, std::optional<std::string>*> tails[] = {{'#', &uri.Fragment}, {'?', &uri.Query}};
    for (const auto& [mark, part] : tails) {
        const auto start = rest.find(mark);
        if (start == std::string_view::npos) continue;
        const auto value = rest.substr(start + 1);
        if (!IsPart(value, ":@/?")) return fail(mark == '#' ? UriError::BadFragment : UriError::BadQuery);
        *part = std::string(value);
        rest = rest.substr(0, start);
    }
    if (!IsPart(rest, ":@/")) return fail(UriError::BadPath);
    uri.Path = std::string(rest);
    return UriParseResult{std::move(uri), UriError::None};
}

UriParseResult ParseUri(std::string_view text) {
    if (text.empty()) return UriParseResult{std::nullopt, UriError::Empty};
    auto result = ParseUriReference(text);
    if (!result) return result;
    if (result->Scheme.empty()) return UriParseResult{std::nullopt, UriError::NoScheme};
    if (!result->HasAuthority) return UriParseResult{std::nullopt, UriError::NoAuthority};
    return result;
}

std::string Uri::HostName() const {
    std::string_view host = Host;
    if (HostKind == UriHostKind::IPv6) host = host.substr(1, host.size() - 2);
    return text::ToLowerAscii(host);
}

int Uri::PortOrDefault() const {
    if (Port) return *Port;
    return Scheme == "https" ? 443 : Scheme == "http" ? 80 : 0;
}

namespace {

std::string Prefix(const Uri& uri, bool withUserInfo) {
    std::string prefix = uri.Scheme.empty() ? std::string() : uri.Scheme + ":";
    if (uri.HasAuthority) {
        prefix += "//";
        if (withUserInfo && uri.UserInfo) prefix += *uri.UserInfo + "@";
        prefix += uri.Host;
        if (uri.Port) prefix += ":" + std::to_string(*uri.Port);
    }
    return prefix;
}

}  // namespace

std::string Uri::Origin() const {
    return Prefix(*this, false);
}

std::string Uri::SchemeAndAuthority() const {
    return Prefix(*this, true);
}

std::string Uri::ForDisplay() const {
    return Origin() + Path;
}

std::string Uri::ToString() const {
    std::string text = SchemeAndAuthority() + Path;
    if (Query) text += "?" + *Query;
    if (Fragment) text += "#" + *Fragment;
    return text;
}

std::string RemoveDotSegments(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        if (path.starts_with("../")) {
            path.remove_prefix(3);
        } else if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("/./")) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            path = "/";
        } else if (path.starts_with("/../") || path == "/..") {
            path = path.size() == 3 ? std::string_view("/") : path.substr(3);
            const auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            const auto end = path.find('/', 1);
            out.append(path.substr(0, end));
            path = end == std::string_view::npos ? std::string_view{} : path.substr(end);
        }
    }
    return out;
}

Uri ResolveReference(const Uri& base, const Uri& reference) {
    if (!reference.Scheme.empty()) {
        Uri target = reference;
        target.Path = RemoveDotSegments(reference.Path);
        return target;
    }
    Uri target = base;
    target.Fragment = reference.Fragment;
    if (reference.HasAuthority) {
        target.UserInfo = reference.UserInfo;
        target.Host = reference.Host;
        target.HostKind = reference.HostKind;
        target.Port = reference.Port;
        target.Path = RemoveDotSegments(reference.Path);
        target.Query = reference.Query;
        return target;
    }
    if (reference.Path.empty()) {
        if (reference.Query) target.Query = reference.Query;
        return target;
    }
    target.Query = reference.Query;
    if (reference.Path.starts_with('/')) {
        target.Path = RemoveDotSegments(reference.Path);
    } else if (base.HasAuthority && base.Path.empty()) {
        target.Path = RemoveDotSegments("/" + reference.Path);
    } else {
        const auto slash = base.Path.rfind('/');
        const auto directory = slash == std::string::npos ? std::string() : base.Path.substr(0, slash + 1);
        target.Path = RemoveDotSegments(directory + reference.Path);
    }
    return target;
}

}  // namespace kelvane::http
