#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stop_token>
#include <string>
#include <vector>

#include "../manifest/RecordingConsole.h"
#include "console/AppPackager.h"
#include "platform/os/FileMetadata.h"
#include "platform/os/OperationCanceledError.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using kelvane::console::AppPackager;
using kelvane::testing::TempDir;

namespace {

// A version of this process's own, so that its working directories in the shared temporary folder
// are told apart from those of other runs.
std::string OwnVersion() {
    return "9.8." + std::to_string(kelvane::os::CurrentProcessId());
}

std::vector<std::string> OwnWorkingDirectories() {
    std::string start = "vornapp-9-8-" + std::to_string(kelvane::os::CurrentProcessId()) + "-";
    std::vector<std::string> found;
    for (const auto& item : fs::directory_iterator(fs::temp_directory_path()))
        if (item.path().filename().string().rfind(start, 0) == 0) found.push_back(item.path().string());
    return found;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A run that is asked to stop gives up with OperationCanceledError and leaves what it found: no
// working directory, no new package, the earlier one unchanged. Not asked, the same run succeeds.
TEST(AppPackagerRun, AStoppedRunGivesUpAndLeavesNothingBehind) {
    TempDir app;
    app.Write("vorn-manifest.json", R"({"version":")" + OwnVersion() +
                                        R"(","id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e",)"
                                        R"("package":{"server":{"launch":"main.js","deploy":["server"]}}})");
    app.Write("server/main.js", "main");
    auto package = app.Write("app.pkg", "an earlier package");
    const auto before = Names(app.Path());

    kelvane::testing::RecordingConsole console;
    std::stop_source stop;
    stop.request_stop();
    AppPackager packager;
    EXPECT_THROW(packager.CreatePackageAsync(console, app.Path().string(), true, "app.pkg", stop.get_token()),
                 kelvane::os::OperationCanceledError);
    EXPECT_TRUE(OwnWorkingDirectories().empty());
    EXPECT_EQ(Names(app.Path()), before);
    std::ifstream in(package, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier package");
    in.close();

    EXPECT_TRUE(packager.CreatePackageAsync(console, app.Path().string(), true, "app.pkg"));
    EXPECT_TRUE(OwnWorkingDirectories().empty());
    EXPECT_EQ(Names(app.Path()), before);
    EXPECT_GT(fs::file_size(package), 100u);
}
