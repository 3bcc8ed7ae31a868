#include "console/ArgumentEcho.h"

#include "console/ClientToken.h"
#include "console/DevPortalClientFactory.h"
#include "platform/cli/OptionStyle.h"
#include "platform/cli/SecretMask.h"
#include "platform/text/Ascii.h"
#include "platform/text/LineText.h"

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
    return text::EscapeToOneLine(cli::MaskSecretText(value, MaskDeveloperTokens));
}

const std::vector<std::string>& AddressArgumentNames() {
    static const std::vector<std::string> names = {"--host", "-h"};
    return names;
}

std::string ShownAddress(std::string_view value) {
    const std::string given(value);
    const auto address = DevPortalClientFactory::PortalAddress(given);
    auto shown = cli::MaskSecretText(address);
    // The scheme put in front is left out again: only what was given is shown.
    if (address != given) shown.erase(0, address.size() - given.size());
    return shown;
}

namespace {

// The arguments with the value of every address name shown as ShownAddress gives it: after the
// name, or joined to it by ":" or "=" (or straight after "-h").
std::vector<std::string> MaskAddresses(const std::vector<std::string>& args) {
    auto copy = args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        for (const auto& addressName : AddressArgumentNames()) {
            for (const auto& name : cli::Spellings(addressName)) {
                const auto& arg = args[i];
                if (text::EqualsIgnoreCase(arg, name)) {
                    if (i + 1 < args.size()) copy[i + 1] = ShownAddress(args[i + 1]);
                } else if (const auto at = cli::JoinedValueStart(arg, name)) {
                    copy[i] = arg.substr(0, *at) + ShownAddress(std::string_view(arg).substr(*at));
                }
            }
        }
    }
    return copy;
}

}  // namespace

std::vector<std::string> MaskArguments(const std::vector<std::string>& args) {
    return cli::MaskSecrets(MaskAddresses(args), SecretArgumentNames(), MaskDeveloperTokens);
}

std::string ArgumentEcho(const std::vector<std::string>& args) {
    std::string echo = "args: ";
    bool first = true;
    for (const auto& arg : MaskArguments(args)) {
        if (!first) echo += ' ';
        echo += text::EscapeToOneLine(arg);
        first = false;
    }
    return echo;
}

}  // namespace kelvane::console
