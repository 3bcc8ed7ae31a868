#pragma once

#include "hosting/VornConfigurationExtensions.h"
#include "platform/apphost/Host.h"

#include <chrono>

namespace kelvane::hosting {

// The host options the program always runs with, whatever the host settings say.
inline constexpr std::chrono::seconds kVornStartupTimeout{120};

struct VornHostExtensions {
    // Turns a new host builder into the program's host: the per-user and program settings files, the
    // shared services, and host options that start and stop services concurrently with a 120 s start-up
    // time-out.
    static apphost::HostApplicationBuilder& AddVornApp(apphost::HostApplicationBuilder& builder);
    // The same with the settings folders given (for tests).
    static apphost::HostApplicationBuilder& AddVornApp(apphost::HostApplicationBuilder& builder,
                                                       const VornAppSettingsFolders& folders);
};

}  // namespace kelvane::hosting
