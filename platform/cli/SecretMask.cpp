#include "platform/cli/SecretMask.h"

#include <algorithm>

namespace kelvane::cli {

std::string MaskJoinedSecret(const std::string& arg, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (arg.size() <= name.size() || arg.compare(0, name.size(), name) != 0) continue;
        char next = arg[name.size()];
        if (next == ':' || next == '=') return name + next + SecretMask;
        bool oneLetter = name.size() == 2 && name[0] == '-' && name[1] != '-';
        if (oneLetter) return name + SecretMask;
    }
    return arg;
}

std::vector<std::string> MaskSecrets(const std::vector<std::string>& args,
                                     const std::vector<std::string>& names) {
    auto copy = args;
    for (size_t i = 0; i + 1 < copy.size(); ++i)
        if (std::find(names.begin(), names.end(), copy[i]) != names.end()) copy[i + 1] = SecretMask;
    for (auto& arg : copy) arg = MaskJoinedSecret(arg, names);
    return copy;
}

}  // namespace kelvane::cli
