/*
 * Makes three registrations for the resilience options on the builder's one service collection:
 * binding, the check at start, and the validator that check relies on.
 */
#include "hosting/VornClientHttpHandlersOptionsExtensions.h"

#include "hosting/VornHttpHandlersOptions.h"
#include "hosting/VornHttpHandlersOptionsValidator.h"
#include "platform/apphost/Options.h"

namespace kelvane::hosting {

apphost::HostApplicationBuilder& VornClientHttpHandlersOptionsExtensions::AddVornHttpHandlerOptions(
    apphost::HostApplicationBuilder& builder) {
    auto& services = builder.Services();
    apphost::BindOptions<VornHttpHandlersOptions>(services, "Resilience", BindVornHttpHandlersOptions);
    apphost::ValidateOnStart<VornHttpHandlersOptions>(services);
    apphost::AddValidator<VornHttpHandlersOptions>(services,
                                                   std::make_shared<VornHttpHandlersOptionsValidator>());
    // Returning the builder it was given lets the caller chain further setup calls.
    return builder;
}

}  // namespace kelvane::hosting
