#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/ArgumentEcho.h"
#include "console/DirectConsoleLogger.h"
#include "console/DevPortalClientFactory.h"
#include "console/RootCommandBuilder.h"
#include "console/VornClientAppVersionExtensions.h"
#include "hosting/ConsoleHost.h"
#include "hosting/IConsole.h"
#include "hosting/VornAppService.h"
#include "hosting/VornBuildInformation.h"
#include "hosting/VornClientHttpHandlers.h"
#include "hosting/VornClientHttpHandlersOptionsExtensions.h"
#include "hosting/VornHostExtensions.h"
#include "platform/apphost/Host.h"
#include "platform/os/InterruptWatcher.h"
#include "platform/os/ProcessArguments.h"

using namespace kelvane;

namespace {

void WriteLine(const std::string& text) {
    hosting::WriteLineTo(stdout, text);
}

int Run(const std::vector<std::string>& args) {
    apphost::HostApplicationBuilder builder(args);
    hosting::VornHostExtensions::AddVornApp(builder);
    builder.Services().AddSingleton<console::IDevPortalClientFactory, console::DevPortalClientFactory>();
    // Built on first resolution only: commands that make no request never pay for it.
    builder.Services().AddSingleton<hosting::IVornHttpHandlers, hosting::VornClientHttpHandlers>();
    hosting::VornClientHttpHandlersOptionsExtensions::AddVornHttpHandlerOptions(builder);
    builder.Services().AddSingleton<hosting::IConsole, hosting::SystemConsole>();
    WriteLine("Adding console logger provider for Vorn Plugkit Publish Console...");
    builder.Logging()
        .AddProvider(std::make_shared<console::DirectConsoleLoggerProvider>())
        .SetMinimumLevel(logging::LogLevel::Information);
    hosting::VornInformationRegistration::AddServerVornBuildInformation(builder.Services());
    console::VornClientAppVersionExtensions::UseClientVornAppVersion(
        builder, hosting::VornBuildInformationInfrastructure::Instance());
    auto host = builder.Build();

    int exitCode = 0;
    try {
        WriteLine("CI App Publishing CLI");
        WriteLine(console::ArgumentEcho(args));
        auto rootCommand = console::BuildRootCommand(host->Services());
        exitCode = hosting::ConsoleHost::RunAsync(*host, args, "Vorn Plugkit Publish Console", *rootCommand);
    } catch (...) {
        // The host goes before the error leaves the entry.
        host->Dispose();
        throw;
    }
    // A command that outlived its grace may still be using the container's services: end at once,
    // without disposing them under it.
    if (os::InterruptWatcher::HasAbandonedWork()) os::EndProcess(exitCode);
    host->Dispose();
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    os::IgnoreWriteSignals();
    const std::vector<std::string> args = os::ProcessArguments(argc, argv);
    try {
        return Run(args);
    } catch (...) {
        // Reported as any unhandled error, then a plain failure: an abort would lose buffered output
        // and leave a core dump behind. The handlers may not be set yet when the builder itself failed.
        hosting::VornAppService::SetDefaults();
        hosting::ReportUnhandledError(std::current_exception());
        if (os::InterruptWatcher::HasAbandonedWork()) os::EndProcess(1);
        return 1;
    }
}
