/*
 * Builds the options of the package command and binds them to its handler. Each option is a
 * function-local static, made on the first call and handed out as the same object afterwards.
 */
#include "console/CommandExtensions.h"
#include "console/PackageCommand.h"

namespace kelvane::console {

const std::shared_ptr<cli::Option<std::string>>& PackageCommand::DirOption() {
    static const auto option = std::make_shared<cli::Option<std::string>>(
        "--dir", std::vector<std::string>{"-d"}, "Full path to app's root directory");
    return option;
}

const std::shared_ptr<cli::Option<bool>>& PackageCommand::StripOption() {
    static const auto option = [] {
        auto strip =
            std::make_shared<cli::Option<bool>>("--strip", std::vector<std::string>{"-s"},
                                                "Try to strip some not needed files / types (@types / .ts)");
        // The handler takes a plain bool read with GetRequiredValue, so the option brings its own
        // value for runs without --strip.
        strip->DefaultValueFactory = [] { return true; };
        return strip;
    }();
    return option;
}

const std::shared_ptr<cli::Option<std::string>>& PackageCommand::OutOption() {
    static const auto option = std::make_shared<cli::Option<std::string>>(
        "--out", std::vector<std::string>{"-o"}, "Output package file");
    return option;
}

PackageCommand::PackageCommand(apphost::ServiceProvider& services)
    : cli::Command("package", "Package app/bot") {
    // With one service the second binding is the required one, so StripOption must stay in the
    // middle, matching the handler's order of dir, strip and out.
    CommandExtensions::CreateHandlerFor<hosting::IConsole>(
        *this, services, &PackageCommand::OnPackageCommandAsync, SymbolBinding<std::string>(DirOption()),
        SymbolBinding<bool>(StripOption()), SymbolBinding<std::string>(OutOption()));
}

}  // namespace kelvane::console
