#pragma once

#include "platform/apphost/Configuration.h"
#include "platform/apphost/Host.h"

#include <optional>
#include <string>

namespace kelvane::hosting {

// The folders the program's own settings files may come from.
struct VornAppSettingsFolders {
    std::string WorkingDirectory;
    // The user's home directory when it is known and can be read; without it there is no per-user folder.
    std::optional<std::string> HomeDirectory;
    std::string ProgramDirectory;

    // The process's working directory, readable home directory and program directory.
    static VornAppSettingsFolders Current();
};

struct VornConfigurationExtensions {
    // Adds "appsettings.json" and "appsettings.<environment>.json" of the per-user folder
    // "<home>/.vornApp/settings" and of the program's folder, each folder only when it exists and
    // differs from the working directory and the folders before it. The files are optional and read once;
    // they go right after the builder's last JSON file source other than "secrets.json", or at the end
    // when there is none.
    static void UseVornAppConfiguration(apphost::ConfigurationBuilder& builder,
                                        const apphost::IHostEnvironment& environment);
    static void UseVornAppConfiguration(apphost::ConfigurationBuilder& builder,
                                        const apphost::IHostEnvironment& environment,
                                        const VornAppSettingsFolders& folders);
};

}  // namespace kelvane::hosting
