#include "console/RootCommandBuilder.h"

#include "console/ArgumentEcho.h"
#include "console/ManifestVerifyCommand.h"
#include "console/PackageCommand.h"
#include "console/PushCommand.h"

#ifndef KELVANE_VERSION
// Applies only when the build does not define the version itself.
#define KELVANE_VERSION "0.0.0"
#endif

namespace kelvane::console {

std::unique_ptr<cli::RootCommand> BuildRootCommand(apphost::ServiceProvider& services) {
    auto root = std::make_unique<cli::RootCommand>("Publish console for Vorn Plugkit packages.");
    root->SetVersion(KELVANE_VERSION);
    root->SetSecretNames(SecretArgumentNames());
    root->SetSecretForms(MaskDeveloperTokens);
    root->SetShownArguments(MaskArguments);
    root->Add(std::make_shared<PushCommand>(services));
    root->Add(std::make_shared<ManifestVerifyCommand>());
    root->Add(std::make_shared<PackageCommand>(services));
    return root;
}

}  // namespace kelvane::console
