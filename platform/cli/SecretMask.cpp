#include "platform/cli/SecretMask.h"

#include <algorithm>

#include "platform/text/Ascii.h"

namespace kelvane::cli {

namespace {

// The authority of a URL ends at its path, query or fragment; its user information at the last
// "@" inside it, so that a password holding "@" is hidden whole.
std::string MaskUrlPasswords(std::string_view text) {
    std::string out;
    for (;;) {
        const auto scheme = text.find("://");
        if (scheme == std::string_view::npos) break;
        const auto start = scheme + 3;
        const auto authorityEnd = std::min(text.find_first_of("/?#", start), text.size());
        const auto authority = text.substr(start, authorityEnd - start);
        const auto at = authority.rfind('@');
        const auto colon = authority.substr(0, at == std::string_view::npos ? 0 : at).find(':');
        if (at == std::string_view::npos || colon == std::string_view::npos || colon + 1 == at) {
            out.append(text.substr(0, start));
            text.remove_prefix(start);
            continue;
        }
        out.append(text.substr(0, start + colon + 1)).append(SecretMask);
        text.remove_prefix(start + at);
    }
    out.append(text);
    return out;
}

}  // namespace

// Names match in any letter case: a mistyped "--authtoken" or "-A" still carries a token.
std::string MaskJoinedSecret(const std::string& arg, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (arg.size() <= name.size() || !text::StartsWithIgnoreCase(arg, name)) continue;
        const auto typed = arg.substr(0, name.size());
        char next = arg[name.size()];
        if (next == ':' || next == '=') return typed + next + SecretMask;
        bool oneLetter = name.size() == 2 && name[0] == '-' && name[1] != '-';
        if (oneLetter) return typed + SecretMask;
    }
    return arg;
}

std::string MaskSecretText(std::string_view text, const SecretFormMask& formMask) {
    auto masked = MaskUrlPasswords(text);
    return formMask ? formMask(masked) : masked;
}

std::vector<std::string> MaskSecrets(const std::vector<std::string>& args,
                                     const std::vector<std::string>& names, const SecretFormMask& formMask) {
    const auto isName = [&names](const std::string& arg) {
        return std::any_of(names.begin(), names.end(),
                           [&arg](const std::string& name) { return text::EqualsIgnoreCase(arg, name); });
    };
    auto copy = args;
    for (size_t i = 0; i + 1 < copy.size(); ++i)
        if (isName(copy[i])) copy[i + 1] = SecretMask;
    for (auto& arg : copy) arg = MaskSecretText(MaskJoinedSecret(arg, names), formMask);
    return copy;
}

}  // namespace kelvane::cli
