#include "console/PackageCommand.h"

#include "console/AppPackager.h"

namespace kelvane::console {

// An interrupt stops the packager between blocks, so that it cleans up within the grace period.
int PackageCommand::OnPackageCommandAsync(hosting::IConsole& console, std::optional<std::string> dir,
                                          bool strip, std::optional<std::string> out, std::stop_token token) {
    AppPackager packager;
    return packager.CreatePackageAsync(console, dir, strip, out, token) ? 0 : 1;
}

}  // namespace kelvane::console
