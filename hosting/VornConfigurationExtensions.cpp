/*
 * Finds extra settings folders and splices their JSON files into an existing list of configuration
 * sources. The folders are compared as text to avoid reading one twice, collected in a separate
 * list, and then inserted as one block.
 */
#include "hosting/VornConfigurationExtensions.h"

#include "platform/apphost/JsonConfiguration.h"
#include "platform/os/PathText.h"
#include "platform/os/ProgramDirectory.h"
#include "platform/os/UserProfile.h"

#include <filesystem>
#include <system_error>

namespace kelvane::hosting {

namespace {

std::string WithoutTrailingSeparator(std::string path) {
    // Stopping at one character keeps the root "/" intact, while "/a//" becomes "/a".
    while (path.size() > 1 &&
           (path.back() == '/' || path.back() == std::filesystem::path::preferred_separator))
        path.pop_back();
    return path;
}

void AddFolder(std::vector<std::shared_ptr<apphost::IConfigurationSource>>& sources,
               const std::string& folder, const std::string& environmentFile) {
    std::error_code ec;
    auto path = os::PathFromUtf8(folder);
    // With the error code, a folder that is absent or cannot be examined counts as no directory
    // and is skipped instead of throwing.
    if (folder.empty() || !std::filesystem::is_directory(path, ec)) return;
    sources.push_back(apphost::JsonConfigurationSource::ForFile(path, "appsettings.json"));
    sources.push_back(apphost::JsonConfigurationSource::ForFile(path, environmentFile));
}

}  // namespace

VornAppSettingsFolders VornAppSettingsFolders::Current() {
    VornAppSettingsFolders folders;
    std::error_code ec;
    folders.WorkingDirectory = os::PathToUtf8(std::filesystem::current_path(ec));
    if (auto home = os::HomeDirectory(); home && os::IsReadableDirectory(*home))
        folders.HomeDirectory = os::PathToUtf8(*home);
    folders.ProgramDirectory = os::PathToUtf8(os::ProgramDirectory());
    return folders;
}

void VornConfigurationExtensions::UseVornAppConfiguration(apphost::ConfigurationBuilder& builder,
                                                          const apphost::IHostEnvironment& environment) {
    UseVornAppConfiguration(builder, environment, VornAppSettingsFolders::Current());
}

void VornConfigurationExtensions::UseVornAppConfiguration(apphost::ConfigurationBuilder& builder,
                                                          const apphost::IHostEnvironment& environment,
                                                          const VornAppSettingsFolders& folders) {
    const std::string environmentFile = "appsettings." + environment.EnvironmentName() + ".json";
    std::vector<std::shared_ptr<apphost::IConfigurationSource>> added;

    const std::string working = WithoutTrailingSeparator(folders.WorkingDirectory);
    std::optional<std::string> perUser;
    if (folders.HomeDirectory) {
        std::error_code ec;
        auto full =
            std::filesystem::absolute(os::PathFromUtf8(*folders.HomeDirectory) / ".vornApp" / "settings", ec);
        // Normalising works on the text alone and resolves "." and "..", so that the comparisons
        // below see a plain path. If no absolute path can be formed, the per-user folder is left
        // out.
        if (!ec) perUser = WithoutTrailingSeparator(os::PathToUtf8(full.lexically_normal()));
    }
    if (perUser && *perUser != working) AddFolder(added, *perUser, environmentFile);

    const std::string program = WithoutTrailingSeparator(folders.ProgramDirectory);
    // When the program runs from its own folder, or that folder is the per-user one, nothing is
    // added a second time.
    if (program != working && (!perUser || program != *perUser)) AddFolder(added, program, environmentFile);

    if (added.empty()) return;
    auto& sources = builder.Sources();
    std::size_t insertAt = sources.size();
    // The test decrements i before the body runs, so the unsigned index ends at 0. For a JSON
    // file, "secrets.json" and a non-JSON source, the search passes 2 and 1, stops at 0 and
    // inserts at 1.
    for (std::size_t i = sources.size(); i-- > 0;) {
        auto* json = dynamic_cast<const apphost::JsonConfigurationSource*>(sources[i].get());
        if (json && json->Path != "secrets.json") {
            insertAt = i + 1;
            break;
        }
    }
    // Inserting the block whole keeps the per-user files ahead of the program's.
    sources.insert(sources.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());
}

}  // namespace kelvane::hosting
