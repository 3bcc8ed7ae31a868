#pragma once

#include "platform/apphost/Host.h"

namespace kelvane::hosting {

struct VornClientHttpHandlersOptionsExtensions {
    // Binds VornHttpHandlersOptions to the section "Resilience", validates it when the host starts
    // (a value that does not convert or breaks a rule fails the start) and registers its validator.
    static apphost::HostApplicationBuilder& AddVornHttpHandlerOptions(
        apphost::HostApplicationBuilder& builder);
};

}  // namespace kelvane::hosting
