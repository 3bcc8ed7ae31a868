#pragma once

#include "hosting/VornHttpHandlersOptions.h"
#include "platform/apphost/Options.h"

#include <optional>
#include <string>

namespace kelvane::hosting {

// Checks every present set: each strategy is required, and the ranges of its values. Each failed rule
// gives one entry "<member>: <message>", in the order the rules run; the display names are paths
// below "VornHttpHandlersOptions" (or the instance's name).
class VornHttpHandlersOptionsValidator final : public apphost::IValidateOptions<VornHttpHandlersOptions> {
  public:
    apphost::ValidateOptionsResult Validate(const std::optional<std::string>& name,
                                            const VornHttpHandlersOptions& options) const override;
};

}  // namespace kelvane::hosting
