#include "console/ArgumentEcho.h"

#include <array>
#include <string_view>

namespace kelvane::console {
namespace {

constexpr std::array<std::string_view, 4> SecretNames = {"--password", "-w", "--authToken", "-a"};
constexpr std::string_view Mask = "***";

bool IsSecretName(const std::string& arg) {
    for (auto name : SecretNames)
        if (arg == name) return true;
    return false;
}

// The name, its separator if any and the mask, for a value joined to a secret-bearing name.
void MaskJoinedValue(std::string& arg) {
    for (auto name : SecretNames) {
        if (arg.size() <= name.size() || arg.compare(0, name.size(), name) != 0) continue;
        char next = arg[name.size()];
        if (next == ':' || next == '=') {
            arg = std::string(name) + next + std::string(Mask);
            return;
        }
        if (name.size() == 2) {  // "-a" and "-w" also carry a value straight after the letter
            arg = std::string(name) + std::string(Mask);
            return;
        }
    }
}

}  // namespace

std::string ArgumentEcho(const std::vector<std::string>& args) {
    auto copy = args;
    for (size_t i = 0; i + 1 < copy.size(); ++i)
        if (IsSecretName(copy[i])) copy[i + 1] = Mask;
    std::string echo = "args: ";
    for (size_t i = 0; i < copy.size(); ++i) {
        MaskJoinedValue(copy[i]);
        if (i > 0) echo += ' ';
        echo += copy[i];
    }
    return echo;
}

}  // namespace kelvane::console
