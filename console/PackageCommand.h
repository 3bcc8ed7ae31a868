/*
 * Declares the command that packages an app directory; its constructor wires the three shared
 * options to OnPackageCommandAsync.
 */
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "hosting/IConsole.h"
#include "platform/apphost/ServiceProvider.h"
#include "platform/cli/Command.h"

namespace kelvane::console {

// `package`: builds the package file of an app directory.
class PackageCommand : public cli::Command {
  public:
    explicit PackageCommand(apphost::ServiceProvider& services);

    // Class-wide options, made once.
    static const std::shared_ptr<cli::Option<std::string>>& DirOption();
    // Has a default of true, unlike the other two options, which set none.
    static const std::shared_ptr<cli::Option<bool>>& StripOption();
    static const std::shared_ptr<cli::Option<std::string>>& OutOption();

    // Returns 0 when the packager reports success and 1 otherwise.
    static int OnPackageCommandAsync(hosting::IConsole& console, std::optional<std::string> dir, bool strip,
                                     std::optional<std::string> out, std::stop_token token);
};

}  // namespace kelvane::console
