#include "console/PackageCommand.h"

namespace kelvane::console {

int PackageCommand::OnPackageCommandAsync(hosting::IConsole& console, std::optional<std::string>, bool,
                                          std::optional<std::string>, std::stop_token) {
    console.Error().WriteLine("The package command is not built yet.");
    return 1;
}

}  // namespace kelvane::console
