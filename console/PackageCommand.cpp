#include "console/PackageCommand.h"

#include "console/AppPackager.h"

namespace kelvane::console {

// The token is not passed on: packaging runs to its end once started.
int PackageCommand::OnPackageCommandAsync(hosting::IConsole& console, std::optional<std::string> dir,
                                          bool strip, std::optional<std::string> out, std::stop_token) {
    AppPackager packager;
    return packager.CreatePackageAsync(console, dir, strip, out) ? 0 : 1;
}

}  // namespace kelvane::console
