/*
 * Masks the whole argument list before joining it, since a secret may stand in the argument after
 * its name; the shared name list is built once, on first use.
 */
#include "console/ArgumentEcho.h"

#include "platform/cli/SecretMask.h"

namespace kelvane::console {

const std::vector<std::string>& SecretArgumentNames() {
    static const std::vector<std::string> names = {"--password", "-w", "--authToken", "-a"};
    return names;
}

std::string ArgumentEcho(const std::vector<std::string>& args) {
    std::string echo = "args: ";
    bool first = true;
    for (const auto& arg : cli::MaskSecrets(args, SecretArgumentNames())) {
        if (!first) echo += ' ';
        echo += arg;
        first = false;
    }
    return echo;
}

}  // namespace kelvane::console
