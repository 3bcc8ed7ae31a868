#pragma once

#include <optional>
#include <string>

#include "platform/cli/Command.h"

namespace kelvane::console {

// `manifest` with its one subcommand `verify`, which checks an app's manifest file.
class ManifestVerifyCommand : public cli::Command {
  public:
    ManifestVerifyCommand();

    // 0 valid, 1 no manifest file, 2 invalid; every line goes to standard output.
    static int OnManifestVerifyAsync(const std::optional<std::string>& dir, bool verbose);
};

}  // namespace kelvane::console
