#include "console/PushCommand.h"

#include "console/CommandExtensions.h"

namespace kelvane::console {

const std::shared_ptr<cli::Option<std::string>>& PushCommand::FileOption() {
    static const auto option = std::make_shared<cli::Option<std::string>>(
        "--file", std::vector<std::string>{"-f"}, "The fully-qualified path to the app package (*.pkg) file");
    return option;
}

const std::shared_ptr<cli::Option<std::string>>& PushCommand::AuthTokenOption() {
    static const auto option = std::make_shared<cli::Option<std::string>>(
        "--authToken", std::vector<std::string>{"-a"}, "The authentication token to use for the upload");
    return option;
}

const std::shared_ptr<cli::Option<std::string>>& PushCommand::HostOption() {
    static const auto option = std::make_shared<cli::Option<std::string>>(
        "--host", std::vector<std::string>{"-h"}, "The host to use for the upload");
    return option;
}

PushCommand::PushCommand(apphost::ServiceProvider& services)
    : cli::Command("push", "Pushes a new version of a package into Vorn") {
    CommandExtensions::CreateHandlerFor<IDevPortalClientFactory, hosting::IConsole>(
        *this, services, &PushCommand::OnPushCommandAsync, SymbolBinding<std::string>(FileOption()),
        SymbolBinding<std::string>(AuthTokenOption()), SymbolBinding<std::string>(HostOption()));
}

int PushCommand::OnPushCommandAsync(IDevPortalClientFactory&, hosting::IConsole& console, std::string,
                                    std::optional<std::string>, std::optional<std::string>, std::stop_token) {
    console.Error().WriteLine("The push command is not built yet.");
    return 1;
}

}  // namespace kelvane::console
