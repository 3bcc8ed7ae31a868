#include "platform/cli/SecretMask.h"

#include <algorithm>

#include "platform/cli/OptionStyle.h"
#include "platform/http/Uri.h"
#include "platform/text/Ascii.h"

namespace kelvane::cli {

namespace {

bool EndsCandidate(char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
}

bool IsSchemeCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// The URL at the start of the text as the URI parser reads it. Quotes and punctuation that close
// a sentence around it ("'https://u:p@host'.") are left out when the whole would not parse.
http::UriParseResult ParseEndingUrl(std::string_view candidate) {
    auto uri = http::ParseUri(candidate);
    while (!uri && !candidate.empty() &&
           std::string_view("'\".,;:!)]}>").find(candidate.back()) != std::string_view::npos) {
        candidate.remove_suffix(1);
        uri = http::ParseUri(candidate);
    }
    return uri;
}

// Every "scheme://" in the text starts a URL that runs to the next blank or control character. The
// URI parser's reading of it decides where its password lies; a URL the parser refuses is shown
// without anything from the start of its authority to the last "@" before its end, since where
// its user information ends cannot be known (a password may hold "/", "?", "#" or "@").
std::string MaskUrlPasswords(std::string_view text) {
    std::string out;
    std::size_t copied = 0;  // the text before this is in out
    for (std::size_t separator = text.find("://"); separator != std::string_view::npos;
         separator = text.find("://", std::max(separator + 3, copied))) {
        auto start = separator;
        while (start > copied && IsSchemeCharacter(text[start - 1])) --start;
        const auto authority = separator + 3;
        auto end = authority;
        while (end < text.size() && !EndsCandidate(text[end])) ++end;
        std::size_t hideFrom = authority;
        std::size_t hideTo = authority;  // the "@" after what is hidden
        if (const auto uri = ParseEndingUrl(text.substr(start, end - start))) {
            const auto colon = uri->UserInfo ? uri->UserInfo->find(':') : std::string::npos;
            if (colon == std::string::npos || colon + 1 == uri->UserInfo->size()) continue;
            hideFrom = authority + colon + 1;
            hideTo = authority + uri->UserInfo->size();
        } else {
            const auto at = text.substr(authority, end - authority).rfind('@');
            if (at == std::string_view::npos) continue;
            hideTo = authority + at;
        }
        out.append(text.substr(copied, hideFrom - copied)).append(SecretMask);
        copied = hideTo;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace

// Names match in any letter case: a mistyped "--authtoken" or "-A" still carries a token.
std::string MaskJoinedSecret(const std::string& arg, const std::vector<std::string>& names) {
    for (const auto& secretName : names) {
        for (const auto& name : Spellings(secretName))
            if (const auto at = JoinedValueStart(arg, name)) return arg.substr(0, *at) + SecretMask;
    }
    return arg;
}

std::optional<std::size_t> JoinedValueStart(std::string_view arg, std::string_view name) {
    if (arg.size() <= name.size() || !text::StartsWithIgnoreCase(arg, name)) return std::nullopt;
    const char next = arg[name.size()];
    if (next == ':' || next == '=') return name.size() + 1;
    const bool oneLetter = name.size() == 2 && name[0] == '-' && name[1] != '-';
    if (oneLetter) return name.size();
    return std::nullopt;
}

std::string MaskSecretText(std::string_view text, const SecretFormMask& formMask) {
    auto masked = MaskUrlPasswords(text);
    return formMask ? formMask(masked) : masked;
}

std::vector<std::string> MaskSecrets(const std::vector<std::string>& args,
                                     const std::vector<std::string>& names, const SecretFormMask& formMask) {
    std::vector<std::string> spellings;
    for (const auto& name : names)
        for (auto& spelling : Spellings(name)) spellings.push_back(std::move(spelling));
    const auto isName = [&spellings](const std::string& arg) {
        return std::any_of(spellings.begin(), spellings.end(),
                           [&arg](const std::string& name) { return text::EqualsIgnoreCase(arg, name); });
    };
    auto copy = args;
    for (size_t i = 0; i + 1 < copy.size(); ++i)
        if (isName(copy[i])) copy[i + 1] = SecretMask;
    for (auto& arg : copy) arg = MaskSecretText(MaskJoinedSecret(arg, names), formMask);
    return copy;
}

}  // namespace kelvane::cli
