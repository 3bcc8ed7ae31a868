/*
 * Runs a complete host from start to disposal with the direct console logger writing to memory,
 * then examines the collected text. It counts particular lines to detect duplicate or decorated
 * output, and checks that the first startup line leads the text.
 */
#include "console/DirectConsoleLogger.h"
#include "hosting/FireAndForgetHost.h"
#include "hosting/VornAppVersionFactory.h"
#include "hosting/VornBuildInformation.h"
#include "hosting/VornHostExtensions.h"
#include "support/MemoryStream.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kelvane::console {
namespace {

// The host brings no console output of its own: with the console logger registered as the entry does,
// every entry reaches the stream exactly once, bare, and Debug entries not at all.
TEST(HostLoggingTest, EntriesOfTheProgramsHostAppearOnceAndBare) {
    testing::TempDir dir;
    testing::MemoryStream out;
    apphost::HostApplicationBuilderSettings settings;
    // An explicit empty list keeps the variables of the machine running the test out of the host's
    // configuration.
    settings.EnvironmentVariables = std::vector<std::pair<std::string, std::string>>{};
    settings.ContentRootPath = dir.Path().string();
    apphost::HostApplicationBuilder builder(settings);
    hosting::VornHostExtensions::AddVornApp(builder,
                                            {dir.Path().string(), std::nullopt, dir.Path().string()});
    builder.Logging()
        .AddProvider(std::make_shared<DirectConsoleLoggerProvider>(out.file))
        .SetMinimumLevel(logging::LogLevel::Information);
    hosting::VornInformationRegistration::AddServerVornBuildInformation(builder.Services());
    auto& environment = builder.Environment();
    // The factory captures the environment by reference and runs when the service is resolved, so
    // the builder has to stay alive until then.
    builder.Services().AddSingleton<core::VornAppVersion>([&environment](apphost::ServiceProvider&) {
        return std::make_shared<core::VornAppVersion>(hosting::VornAppVersionFactory::CreateVornAppVersion(
            environment, "Publish.Console", *hosting::VornBuildInformationInfrastructure::Instance()));
    });
    auto host = builder.Build();
    host->StartAsync();
    auto factory = host->Services().GetRequiredService<logging::ILoggerFactory>();
    factory->CreateLogger("VornApp.Utility.VornAppService")->Log(logging::LogLevel::Debug, {}, "hidden");
    // The interface is cast to the concrete type so that the test can dispose the registry itself
    // before the host does.
    auto registry = std::dynamic_pointer_cast<hosting::FireAndForgetHost>(
        host->Services().GetRequiredService<hosting::IFireAndForgetHost>());
    ASSERT_NE(registry, nullptr);
    host->StopAsync();
    registry->DisposeAsync();
    host->Dispose();  // disposes the registry a second time, which logs
    // Read only after Dispose, so that lines logged during shutdown are included.
    std::string text = out.Flushed();
    auto count = [&](const std::string& line) {
        std::size_t n = 0;
        // The search resumes one character after each match, not after its end. Two adjacent equal
        // lines share a newline, and skipping the whole match would miss the second.
        for (auto pos = text.find(line); pos != std::string::npos; pos = text.find(line, pos + 1)) ++n;
        return n;
    };
    // The newline in front of the text makes the count fail if any prefix precedes the message on
    // its line.
    EXPECT_EQ(count("\nFireAndForgetHost already disposed\n"), 1u) << text;
    EXPECT_EQ(text.rfind("Initializing VornAppService ", 0), 0u) << text;
    EXPECT_EQ(count("Initializing VornAppService "), 1u) << text;
    EXPECT_EQ(text.find("VornApp.Utility"), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
    EXPECT_EQ(count("CPU Time: "), 1u) << text;
}

}  // namespace
}  // namespace kelvane::console
