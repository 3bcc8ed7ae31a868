#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "console/IDevPortalClientFactory.h"
#include "hosting/IConsole.h"
#include "platform/apphost/ServiceProvider.h"
#include "platform/cli/Command.h"

namespace kelvane::console {

// `push`: uploads a package as a new version of an existing app.
class PushCommand : public cli::Command {
  public:
    explicit PushCommand(apphost::ServiceProvider& services);

    // Class-wide options, made once.
    static const std::shared_ptr<cli::Option<std::string>>& FileOption();
    static const std::shared_ptr<cli::Option<std::string>>& AuthTokenOption();
    static const std::shared_ptr<cli::Option<std::string>>& HostOption();

    static int OnPushCommandAsync(IDevPortalClientFactory& clientFactory, hosting::IConsole& console,
                                  std::string file, std::optional<std::string> authToken,
                                  std::optional<std::string> host, std::stop_token token);
    // Checks that a token was given, pushes, and writes the result's code.
    static int OnAppPushAsync(IDevPortalClientFactory& clientFactory, hosting::IConsole& console,
                              const std::string& file, const std::optional<std::string>& authToken,
                              const std::optional<std::string>& host);
};

}  // namespace kelvane::console
