#pragma once

#include <memory>

#include "platform/apphost/ServiceProvider.h"
#include "platform/cli/Command.h"

namespace kelvane::console {

// The tool's command tree: push, manifest verify, package.
std::unique_ptr<cli::RootCommand> BuildRootCommand(apphost::ServiceProvider& services);

}  // namespace kelvane::console
