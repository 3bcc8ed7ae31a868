/*
 * Turns one setting into the text the debug view may show, by a chain of checks in which the first
 * that applies decides. Blank values come first, then secret words in the key path, then a
 * password inside a URI, wherever the setting stands. Only settings under "ConnectionStrings:" go
 * further: a value with a semicolon is parsed into pairs, redacted and rebuilt, and one without is
 * hidden whole if it mentions a password. The functions keep no state between calls.
 */
#include "hosting/DebugViewRedactor.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/text/Ascii.h"

namespace kelvane::hosting {
namespace {

constexpr std::string_view kRedacted = "[REDACTED]";
constexpr std::string_view kInvalid = "[INVALID]";

using text::EndsWithIgnoreCase;
using text::EqualsIgnoreCase;
using text::StartsWithIgnoreCase;

bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
        if (EqualsIgnoreCase(text.substr(i, part.size()), part)) return true;
    return false;
}

// Unlike std::isspace, this does not depend on the locale and accepts negative char values, as
// bytes above 0x7F can be.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Also true for an empty text.
bool IsWhiteSpace(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsBlank);
}

// The result is a view into the caller's text, which must outlive it. A text of blanks gives an
// empty view.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Tests each segment between colons, so "Auth:ApiKey:Value" matches through its middle segment.
// The test comes before the check for a missing colon, or the last segment would be passed over.
bool AnySegmentIsSecret(std::string_view path) {
    while (true) {
        auto colon = path.find(':');
        if (IsSecretKey(path.substr(0, colon))) return true;
        if (colon == std::string_view::npos) return false;
        path.remove_prefix(colon + 1);
    }
}

// An absolute URI whose user information holds a non-empty password, rebuilt with the password
// redacted; absent for any other text.
std::optional<std::string> RedactUriPassword(std::string_view value) {
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto isSchemeChar = [&](char c) {
        return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    };
    auto colon = value.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(value.front())) return std::nullopt;
    std::string_view scheme = value.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(), isSchemeChar)) return std::nullopt;
    std::string_view rest = value.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    // The authority ends at the first of these characters or with the text; the rest is carried
    // over unchanged.
    auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (std::any_of(authority.begin(), authority.end(),
                    [](char c) { return IsBlank(c) || static_cast<unsigned char>(c) < 0x20; }))
        return std::nullopt;
    auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view userInfo = authority.substr(0, at);
    std::string_view hostPort = authority.substr(at + 1);
    if (hostPort.empty()) return std::nullopt;
    // The first colon ends the user name and later ones belong to the password. "u" and "u:" have
    // nothing to redact.
    auto split = userInfo.find(':');
    if (split == std::string_view::npos || split + 1 == userInfo.size()) return std::nullopt;
    std::string result;
    result.append(scheme).append("://").append(userInfo.substr(0, split)).append(":").append(kRedacted);
    result.append("@").append(hostPort).append(tail);
    return result;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Key=value pairs separated by ";"; "==" in a key stands for "="; a value may be quoted with " or '
// (a doubled quote inside stands for one). Absent when the text is no such list.
std::optional<Pairs> ParseConnectionString(std::string_view text) {
    Pairs pairs;
    std::size_t i = 0;
    auto put = [&](std::string key, std::string value) {
        for (auto& pair : pairs)
            if (EqualsIgnoreCase(pair.first, key)) {
                pair.second = std::move(value);  // a repeated key keeps its place, the last value wins
                return;
            }
        pairs.emplace_back(std::move(key), std::move(value));
    };
    while (true) {
        while (i < text.size() && (IsBlank(text[i]) || text[i] == ';')) ++i;
        if (i == text.size()) break;
        std::string key;
        bool sawEquals = false;
        while (i < text.size() && text[i] != ';') {
            if (text[i] == '=') {
                // "a==b=c" reads as the key "a=b" with the value "c": the doubled sign is taken
                // before the single one can end the key.
                if (i + 1 < text.size() && text[i + 1] == '=') {
                    key.push_back('=');
                    i += 2;
                    continue;
                }
                sawEquals = true;
                ++i;
                break;
            }
            key.push_back(text[i++]);
        }
        std::string trimmedKey(Trim(key));
        // One segment without a separator or without a key refuses the whole list, not just that
        // segment.
        if (!sawEquals || trimmedKey.empty()) return std::nullopt;
        while (i < text.size() && IsBlank(text[i])) ++i;
        std::string value;
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            char quote = text[i++];
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == quote) {
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        value.push_back(quote);
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value.push_back(text[i++]);
            }
            if (!closed) return std::nullopt;
            while (i < text.size() && IsBlank(text[i])) ++i;
            // After the closing quote only blanks may come before the next semicolon.
            if (i < text.size() && text[i] != ';') return std::nullopt;
        } else {
            // An unquoted value runs to the next semicolon, so it may hold equals signs and, past
            // its start, quotes.
            auto end = text.find(';', i);
            if (end == std::string_view::npos) end = text.size();
            value = std::string(Trim(text.substr(i, end - i)));
            i = end;
        }
        put(std::move(trimmedKey), std::move(value));
    }
    return pairs;
}

// Quotes go round a value that holds a semicolon, starts with a quote or has a blank at either
// end, since the parser would otherwise cut, unquote or trim it.
std::string QuoteValue(const std::string& value) {
    bool needsQuotes =
        !value.empty() && (value.find(';') != std::string::npos || value.front() == '"' ||
                           value.front() == '\'' || IsBlank(value.front()) || IsBlank(value.back()));
    if (!needsQuotes) return value;
    // With double quotes but no single ones inside, single quotes outside save the doubling.
    // Otherwise inner double quotes are doubled, as in "a;""b" for a;"b.
    if (value.find('"') != std::string::npos && value.find('\'') == std::string::npos)
        return "'" + value + "'";
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string BuildConnectionString(const Pairs& pairs) {
    std::string result;
    for (const auto& [key, value] : pairs) {
        if (!result.empty()) result.push_back(';');
        for (char c : key) {
            result.push_back(c);
            // Undoes the parser's reading of a doubled sign in a key.
            if (c == '=') result.push_back('=');
        }
        result.push_back('=');
        result.append(QuoteValue(value));
    }
    return result;
}

}  // namespace

// Only the ending counts: "ApiKey" matches, and so does "Monkey", but "KeyId" does not.
bool IsSecretKey(std::string_view key) {
    static constexpr std::array<std::string_view, 5> kSecretEndings = {"token", "secret", "key", "pwd",
                                                                       "password"};
    return std::any_of(kSecretEndings.begin(), kSecretEndings.end(),
                       [&](std::string_view ending) { return EndsWithIgnoreCase(key, ending); });
}

std::string DebugViewRedactor(const DebugViewContext& context) {
    // This comes before the key checks, so a secret that is set but blank shows as blank and not
    // as redacted.
    if (!context.Value || IsWhiteSpace(*context.Value)) return {};
    std::string_view value = *context.Value;
    // Any key ending in a secret word hides its value (and everything below it), so that a token
    // given in the environment or on the command line never reaches the log.
    if (EndsWithIgnoreCase(context.Path, "password") || AnySegmentIsSecret(context.Path))
        return std::string(kRedacted);
    // A password inside a URI is a secret wherever the URI is set.
    if (auto uri = RedactUriPassword(value)) return *uri;
    if (!StartsWithIgnoreCase(context.Path, "ConnectionStrings:")) return std::string(value);
    if (value.find(';') != std::string_view::npos) {
        auto pairs = ParseConnectionString(value);
        // A list that cannot be split may hold a password anywhere, so none of it is shown.
        if (!pairs) return std::string(kInvalid);
        // Here the whole key must match, ignoring case: "Host=h;Pwd=x" becomes
        // "Host=h;Pwd=[REDACTED]", and other pairs keep their values.
        for (std::string_view secretKey : {"password", "pwd"})
            for (auto& [key, pairValue] : *pairs)
                if (EqualsIgnoreCase(key, secretKey)) pairValue = kRedacted;
        // The rebuilt text can differ from the configured one beyond the redaction: repeated keys
        // are merged and empty segments dropped.
        return BuildConnectionString(*pairs);
    }
    // Without a semicolon the value is not parsed, so a mention of either word hides all of it.
    if (ContainsIgnoreCase(value, "password") || ContainsIgnoreCase(value, "pwd"))
        return std::string(kRedacted);
    return std::string(value);
}

}  // namespace kelvane::hosting
