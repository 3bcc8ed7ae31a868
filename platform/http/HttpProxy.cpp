#include "platform/http/HttpProxy.h"

#include "platform/http/Uri.h"
#include "platform/text/Ascii.h"

#include <stdexcept>
#include <vector>

namespace kelvane::http {
namespace {

struct Target {
    std::string scheme;  // lower case
    std::string host;    // lower case, without the brackets of an IPv6 literal
    UriHostKind kind = UriHostKind::Name;
    int port = 0;
};

std::optional<Target> ParseTarget(std::string_view url) {
    const auto uri = ParseUri(url);
    if (!uri) return std::nullopt;
    return Target{uri->Scheme, uri->HostName(), uri->HostKind, uri->PortOrDefault()};
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> items;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find_first_of(separators, at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) items.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return items;
}

std::string WithScheme(std::string_view proxy) {
    if (HasSchemeAndAuthority(proxy)) return std::string(proxy);
    return "http://" + std::string(proxy);
}

// "*" matches any run of characters; letter case is ignored.
bool Glob(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && text::ToLowerAscii(pattern[p]) == text::ToLowerAscii(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// A variable's value, trimmed, with the variable's name; nothing when it is unset or blank.
struct Setting {
    std::string value;
    std::string source;
};

std::optional<Setting> FirstVariable(const EnvironmentLookup& environment,
                                     std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        auto value = environment(name);
        if (!value) continue;
        auto trimmed = text::TrimAscii(*value);
        if (!trimmed.empty()) return Setting{std::string(trimmed), std::string(name)};
    }
    return std::nullopt;
}

// Whether an address lies in "address/bits", both of the target's family.
bool InRange(const Target& target, std::string_view range) {
    const auto slash = range.find('/');
    const auto network = IpAddressBytes(range.substr(0, slash));
    const auto address = IpAddressBytes(target.host);
    if (!network || !address || network->size() != address->size()) return false;
    std::size_t bits = network->size() * 8;
    if (slash != std::string_view::npos) {
        const auto digits = range.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        bits = static_cast<std::size_t>(std::stoi(std::string(digits)));
        if (bits > network->size() * 8) return false;
    }
    for (std::size_t i = 0; i < bits; ++i) {
        const auto mask = static_cast<unsigned char>(0x80u >> (i % 8));
        if (((*network)[i / 8] & mask) != ((*address)[i / 8] & mask)) return false;
    }
    return true;
}

// NO_PROXY entries: "*" for every host; a name for itself and the names under it (a leading or
// trailing dot changes nothing); an IP address, in brackets or not, for itself alone; an address
// range as "10.0.0.0/8" or "fd00::/8". A name never matches an address, nor the other way round.
bool ExcludedByNoProxy(const Target& target, std::string_view list) {
    std::string_view host = target.host;
    if (target.kind == UriHostKind::Name && host.ends_with('.')) host.remove_suffix(1);
    for (auto item : Split(list, ", \t")) {
        if (item == "*") return true;
        std::string entry = text::ToLowerAscii(item);
        if (entry.size() >= 2 && entry.front() == '[') {
            const auto close = entry.find(']');
            if (close != std::string::npos) entry = entry.substr(1, close - 1) + entry.substr(close + 1);
        }
        if (target.kind != UriHostKind::Name) {
            if (InRange(target, entry)) return true;
            continue;
        }
        while (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (!entry.empty() && entry.back() == '.') entry.pop_back();
        if (entry.empty()) continue;
        if (host == entry) return true;
        if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

bool Bypassed(const Target& target, std::string_view list) {
    for (auto item : Split(list, "; \t\r\n")) {
        if (text::EqualsIgnoreCase(item, "<local>")) {
            if (target.host.find_first_of(".:") == std::string::npos) return true;
            continue;
        }
        std::string_view pattern = item;
        if (auto separator = pattern.find("://"); separator != std::string_view::npos) {
            if (!text::EqualsIgnoreCase(pattern.substr(0, separator), target.scheme)) continue;
            pattern = pattern.substr(separator + 3);
        }
        // A numeric port must match; anything else after a colon is part of the name pattern.
        std::string_view host = pattern;
        bool bareIpv6 = pattern.find(':') != pattern.rfind(':') && pattern.front() != '[';
        if (const auto parts = bareIpv6 ? std::nullopt : SplitHostAndPort(pattern)) {
            const auto port = parts->Port.value_or("");
            const auto number = ParsePort(port);
            if (number && static_cast<int>(*number) != target.port) continue;
            if (number || port.empty()) host = parts->Host;
            if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        }
        if (Glob(host, target.host)) return true;
    }
    return false;
}

// The internet settings' proxy for the scheme: its own entry, else one without a scheme.
std::optional<std::string> InternetProxyFor(const Target& target, std::string_view proxy) {
    std::optional<std::string> general;
    for (auto item : Split(proxy, "; \t\r\n")) {
        auto equals = item.find('=');
        auto scheme = item.find("://");
        if (equals != std::string_view::npos && (scheme == std::string_view::npos || equals < scheme)) {
            auto server = text::TrimAscii(item.substr(equals + 1));
            if (!server.empty() &&
                text::EqualsIgnoreCase(text::TrimAscii(item.substr(0, equals)), target.scheme))
                return WithScheme(server);
        } else if (!general) {
            general = WithScheme(item);
        }
    }
    return general;
}

}  // namespace

std::string ChooseProxy(std::string_view url, const EnvironmentLookup& environment,
                        const std::optional<os::InternetProxySettings>& internet) {
    auto target = ParseTarget(url);
    if (!target) return {};
    std::optional<Setting> proxy;
    if (environment) {
        // Only the lower-case name for plain HTTP: a server may set HTTP_PROXY from a request's
        // "Proxy:" header.
        std::string lower = target->scheme + "_proxy";
        std::string upper = lower;
        for (char& c : upper) c = text::ToUpperAscii(c);
        if (target->scheme == "http")
            proxy = FirstVariable(environment, {lower});
        else
            proxy = FirstVariable(environment, {lower, upper});
        if (!proxy) proxy = FirstVariable(environment, {"all_proxy", "ALL_PROXY"});
    }
    if (proxy) {
        proxy->value = WithScheme(proxy->value);
    } else if (internet && !Bypassed(*target, internet->ProxyBypass)) {
        if (auto server = InternetProxyFor(*target, internet->Proxy))
            proxy = Setting{std::move(*server), "the internet settings"};
    }
    if (!proxy) return {};
    if (environment) {
        if (auto noProxy = FirstVariable(environment, {"no_proxy", "NO_PROXY"});
            noProxy && ExcludedByNoProxy(*target, noProxy->value))
            return {};
    }
    if (const auto parsed = ParseUri(proxy->value); !parsed)
        throw std::invalid_argument("The proxy named by " + proxy->source + " is not a valid URL (" +
                                    std::string(Describe(parsed.Error)) + ").");
    return std::move(proxy->value);
}

}  // namespace kelvane::http
