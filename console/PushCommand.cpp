/*
 * Defines the push command and its three shared options. The constructor binds them to
 * OnPushCommandAsync, which passes everything but the stop token to OnAppPushAsync. That method
 * turns away a run without a developer token and otherwise returns the code it gets from
 * AppPublisherTasks::AppPushAsync.
 */
#include "console/PushCommand.h"

#include "console/AppPublisherTasks.h"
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
    // With two services the first binding is the required one, so FileOption must lead: the
    // handler takes file as a plain string, but authToken and host as optionals. The action keeps
    // a reference to the services, so the container must outlive this command.
    CommandExtensions::CreateHandlerFor<IDevPortalClientFactory, hosting::IConsole>(
        *this, services, &PushCommand::OnPushCommandAsync, SymbolBinding<std::string>(FileOption()),
        SymbolBinding<std::string>(AuthTokenOption()), SymbolBinding<std::string>(HostOption()));
}

// The token is not passed on: an interrupt ends the run once its grace is over.
int PushCommand::OnPushCommandAsync(IDevPortalClientFactory& clientFactory, hosting::IConsole& console,
                                    std::string file, std::optional<std::string> authToken,
                                    std::optional<std::string> host, std::stop_token) {
    return OnAppPushAsync(clientFactory, console, file, authToken, host);
}

int PushCommand::OnAppPushAsync(IDevPortalClientFactory& clientFactory, hosting::IConsole& console,
                                const std::string& file, const std::optional<std::string>& authToken,
                                const std::optional<std::string>& host) {
    // The token's binding is an optional one, so its absence is caught here, reported on the error
    // stream and returned as 1 before a connection is asked for.
    if (!authToken) {
        console.Error().WriteLine("Must supply either a developer token for authentication.");
        return 1;
    }
    console.WriteLine("Using developer token for authentication.");
    const auto result = AppPublisherTasks::AppPushAsync(clientFactory, console, file, *authToken, host);
    // The code is written whatever its value, then returned unchanged.
    console.WriteLine("App Push result: " + std::to_string(result.Code));
    return result.Code;
}

}  // namespace kelvane::console
