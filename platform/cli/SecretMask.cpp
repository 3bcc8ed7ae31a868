/*
 * Masks secret values in a copy of a command line. MaskSecrets first blanks each argument that
 * follows a secret name, then runs MaskJoinedSecret over the copy for values written into the same
 * argument as the name.
 */
#include "platform/cli/SecretMask.h"

#include <algorithm>

#include "platform/text/Ascii.h"

namespace kelvane::cli {

// Names match in any letter case: a mistyped "--authtoken" or "-A" still carries a token.
std::string MaskJoinedSecret(const std::string& arg, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        // An argument no longer than the name has nothing joined to it; this also keeps the index
        // below in range.
        if (arg.size() <= name.size() || !text::StartsWithIgnoreCase(arg, name)) continue;
        const auto typed = arg.substr(0, name.size());
        char next = arg[name.size()];
        if (next == ':' || next == '=') return typed + next + SecretMask;
        // With the name "-a", "-axyz" becomes "-a***"; a longer name needs a separator, so
        // "--tokens" is no match for "--token".
        bool oneLetter = name.size() == 2 && name[0] == '-' && name[1] != '-';
        if (oneLetter) return typed + SecretMask;
    }
    return arg;
}

std::vector<std::string> MaskSecrets(const std::vector<std::string>& args,
                                     const std::vector<std::string>& names) {
    const auto isName = [&names](const std::string& arg) {
        return std::any_of(names.begin(), names.end(),
                           [&arg](const std::string& name) { return text::EqualsIgnoreCase(arg, name); });
    };
    auto copy = args;
    // Written as i + 1 so that an empty list does not wrap around; a name in last place has no
    // value to mask.
    for (size_t i = 0; i + 1 < copy.size(); ++i)
        if (isName(copy[i])) copy[i + 1] = SecretMask;
    for (auto& arg : copy) arg = MaskJoinedSecret(arg, names);
    return copy;
}

}  // namespace kelvane::cli
