#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one reading of URIs for every layer that takes one apart: the channel's address, the HTTP
// client's request and base URIs, what logs show of a URI and the proxy rules.
namespace kelvane::http {

enum class UriHostKind { Name, IPv4, IPv6 };

// Why a text is not a URI, first fault found.
enum class UriError {
    None,
    Empty,
    Control,   // a blank or a control character anywhere
    NoScheme,  // needed and missing
    BadScheme,
    NoAuthority,  // needed and missing: no "//" and host after the scheme
    BadUserInfo,
    NoHost,
    BadHost,       // a name with a character other than letters, digits, "-", ".", "_" and "~"
    EscapedHost,   // a name holding a %-escape
    NonAsciiHost,  // a name holding UTF-8: the connection would use its mapped ASCII form
    // Numbers and dots, or numbers as a resolver reads them ("0x7f.1", "127.0.0.0x1"), but not four
    // decimal numbers 0 to 255 without leading zeros.
    BadIPv4,
    BadIPv6,  // an unclosed bracket, or no valid IPv6 address inside the brackets
    BadPort,  // not a number from 1 to 65535
    BadPath,
    BadQuery,
    BadFragment,
};

// A short reason for a message: "the port is not a number from 1 to 65535".
std::string_view Describe(UriError error);

// A URI reference taken apart: scheme "://" [userinfo "@"] host [":" port] path ["?" query]
// ["#" fragment], each part optional in a relative reference. Nothing is decoded.
struct Uri {
    std::string Scheme;  // lower case; empty in a relative reference
    bool HasAuthority = false;
    std::optional<std::string> UserInfo;
    std::string Host;  // as written; an IPv6 literal keeps its brackets
    UriHostKind HostKind = UriHostKind::Name;
    std::optional<std::uint16_t> Port;  // none also for "host:"
    std::string Path;
    std::optional<std::string> Query;
    std::optional<std::string> Fragment;

    // The host in lower case, without the brackets of an IPv6 literal.
    std::string HostName() const;
    // The port, else 443 for https, 80 for http, 0 for any other scheme.
    int PortOrDefault() const;
    // scheme://host[:port]
    std::string Origin() const;
    // scheme://[userinfo@]host[:port]
    std::string SchemeAndAuthority() const;
    // The origin and the path: user information, query and fragment can carry a credential.
    std::string ForDisplay() const;
    // The whole reference written out again: [scheme ":"] ["//" authority] path ["?" query]
    // ["#" fragment].
    std::string ToString() const;
};

// The reference resolved against an absolute base URI as RFC 3986 resolves references: "?y" keeps
// the base's path, "#s" and "" its path and query, "g" and "../g" go beside or above its last
// segment; "." and ".." segments are removed from the result's path.
Uri ResolveReference(const Uri& base, const Uri& reference);
// The path with its "." and ".." segments applied ("/a/b/../c/./d" becomes "/a/c/d").
std::string RemoveDotSegments(std::string_view path);

struct UriParseResult {
    std::optional<Uri> Value;
    UriError Error = UriError::None;
    explicit operator bool() const { return Value.has_value(); }
    const Uri& operator*() const { return *Value; }
    const Uri* operator->() const { return &*Value; }
};

// An absolute URI or a relative reference ("/path?q", "path", "//host/path", "").
UriParseResult ParseUriReference(std::string_view text);
// An absolute URI with a host: scheme "://" authority, then the rest.
UriParseResult ParseUri(std::string_view text);

// Whether the text starts with a well-formed scheme followed by "://".
bool HasSchemeAndAuthority(std::string_view text);
// The port rule of the parser on the digits alone: 1 to 65535.
std::optional<std::uint16_t> ParsePort(std::string_view digits);
// Four numbers 0 to 255 without leading zeros, separated by dots.
bool IsIPv4Address(std::string_view text);
// An IPv6 address in its text form (eight groups, "::" for a run of zero groups, optionally ending
// in an IPv4 address), without brackets or a zone.
bool IsIPv6Address(std::string_view text);
// The 4 bytes of an address IsIPv4Address takes, the 16 of one IsIPv6Address takes; else nothing.
std::optional<std::vector<unsigned char>> IpAddressBytes(std::string_view text);

struct HostAndPort {
    std::string_view Host;
    std::optional<std::string_view> Port;
};
// "host", "host:port", "[v6]" or "[v6]:port" taken apart as the parser takes an authority apart:
// the host keeps its brackets, the port is the text after the colon (none without one). Nothing for
// a bracket left open or followed by anything but a colon.
std::optional<HostAndPort> SplitHostAndPort(std::string_view authority);

}  // namespace kelvane::http
