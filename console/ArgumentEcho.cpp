#include "console/ArgumentEcho.h"

#include "console/ClientToken.h"
#include "platform/cli/SecretMask.h"

namespace kelvane::console {

const std::vector<std::string>& SecretArgumentNames() {
    static const std::vector<std::string> names = {"--password", "-w", "--authToken", "-a"};
    return names;
}

std::string MaskDeveloperTokens(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (!ClientToken::IsTokenCharacter(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && ClientToken::IsTokenCharacter(text[end])) ++end;
        const auto run = text.substr(i, end - i);
        if (ClientToken::Parse(run))
            out += cli::SecretMask;
        else
            out.append(run);
        i = end;
    }
    return out;
}

std::string ShownArgument(std::string_view value) {
    return cli::MaskSecretText(value, MaskDeveloperTokens);
}

std::string ArgumentEcho(const std::vector<std::string>& args) {
    std::string echo = "args: ";
    bool first = true;
    for (const auto& arg : cli::MaskSecrets(args, SecretArgumentNames(), MaskDeveloperTokens)) {
        if (!first) echo += ' ';
        echo += arg;
        first = false;
    }
    return echo;
}

}  // namespace kelvane::console
