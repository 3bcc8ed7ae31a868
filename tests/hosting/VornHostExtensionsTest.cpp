#include "hosting/VornHostExtensions.h"

#include "core/VornAppVersion.h"
#include "hosting/FireAndForgetHost.h"
#include "hosting/PooledMemoryStreamManager.h"
#include "platform/apphost/ObjectPool.h"
#include "platform/logging/MemoryLoggerProvider.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kelvane::hosting {
namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

TEST(VornHostExtensionsTest, HostOptionsWinOverHostSettingsOfTheSameMeaning) {
    testing::TempDir dir;
    apphost::HostApplicationBuilderSettings settings;
    settings.EnvironmentVariables = Vars{{"KELVANE_servicesStartConcurrently", "false"},
                                         {"KELVANE_servicesStopConcurrently", "false"},
                                         {"KELVANE_startupTimeoutSeconds", "5"},
                                         {"KELVANE_shutdownTimeoutSeconds", "9"}};
    settings.ContentRootPath = dir.Path().string();
    apphost::HostApplicationBuilder builder(settings);
    VornHostExtensions::AddVornApp(builder, {dir.Path().string(), std::nullopt, dir.Path().string()});
    auto host = builder.Build();
    const auto& options =
        host->Services().GetRequiredService<apphost::IOptions<apphost::HostOptions>>()->Value();
    EXPECT_TRUE(options.ServicesStartConcurrently);
    EXPECT_TRUE(options.ServicesStopConcurrently);
    EXPECT_EQ(options.StartupTimeout, std::chrono::milliseconds(120000));
    EXPECT_EQ(options.ShutdownTimeout, std::chrono::milliseconds(9000));
}

TEST(VornHostExtensionsTest, RegistersTheRegistryAndPoolsOnlyOnceAndTheHostRunsWithThem) {
    testing::TempDir dir;
    dir.Write("prog/appsettings.json", R"({"From": "program folder"})");
    apphost::HostApplicationBuilderSettings settings;
    settings.EnvironmentVariables = Vars{};
    settings.ContentRootPath = dir.Path().string();
    apphost::HostApplicationBuilder builder(settings);
    auto ownPool = std::make_shared<apphost::ObjectPoolProvider>();
    builder.Services().AddSingleton<apphost::ObjectPoolProvider>(ownPool);
    auto logs = std::make_shared<logging::MemoryLoggerProvider>();
    builder.Logging().AddProvider(logs);
    VornHostExtensions::AddVornApp(builder,
                                   {dir.Path().string(), std::nullopt, (dir.Path() / "prog").string()});

    const auto& descriptors = builder.Services().Descriptors();
    auto count = [&](std::type_index type) {
        return std::count_if(descriptors.begin(), descriptors.end(),
                             [&](const auto& d) { return d.ServiceType == type; });
    };
    EXPECT_EQ(count(typeid(IFireAndForgetHost)), 1);
    EXPECT_EQ(count(typeid(apphost::ObjectPoolProvider)), 1);
    EXPECT_EQ(count(typeid(PooledMemoryStreamManager)), 1);

    // The diagnostics service, which the host starts, reads the program's version record.
    builder.Services().AddSingleton<core::VornAppVersion>(std::make_shared<core::VornAppVersion>(
        "App/1.0", "App", std::nullopt, "Test", "Production", "main", "abc", "App"));
    auto host = builder.Build();
    auto& services = host->Services();
    EXPECT_EQ(services.GetRequiredService<apphost::ObjectPoolProvider>(), ownPool);
    auto pool = services.GetRequiredService<apphost::ObjectPool<std::string>>();
    auto text = pool->Get();
    EXPECT_GE(text->capacity(), 100u);
    text->append(5000, 'x');
    pool->Return(std::move(text));
    EXPECT_LT(pool->Get()->capacity(), 4096u);  // the grown builder was dropped
    EXPECT_EQ(services.GetRequiredService<apphost::ConfigurationRoot>()->Get("From"), "program folder");

    host->StartAsync();
    services.GetRequiredService<IFireAndForgetHost>()->WhenAllAsync({});
    host->StopAsync();
    host->Dispose();
    for (const auto& record : logs->Records()) EXPECT_NE(record.Category, kFireAndForgetHostCategory);
}

}  // namespace
}  // namespace kelvane::hosting
