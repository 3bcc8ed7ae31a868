/*
 * Runs VornAppService against in-memory log records and checks what it writes at start and stop,
 * how it hides secrets and which errors it throws. RunHost builds a whole host around the service,
 * for tests of settings, environment and level; the Service struct builds it alone, for tests that
 * need a chosen configuration or a failing registry. In both, a MemoryLoggerProvider collects the
 * records and a FakeRegistry stands for the work that a stop waits on. The error events and the
 * environment variables belong to the process, so a change made by one test can be seen by the
 * next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "VornAppServiceFixtures.h"
#include "core/Errors.h"
#include "hosting/VornAppService.h"
#include "hosting/VornAppServicesExtensions.h"
#include "platform/apphost/ConfigurationSources.h"
#include "platform/apphost/Host.h"
#include "platform/logging/LoggerFactory.h"
#include "platform/logging/MemoryLoggerProvider.h"
#include "platform/os/ProgramDirectory.h"
#include "platform/os/SystemFacts.h"
#include "support/Regex.h"
#include "support/TempDir.h"

namespace kelvane::hosting {
namespace {

using apphost::ConfigurationBuilder;
using apphost::MemoryConfigurationSource;
using logging::LogLevel;
using logging::LogRecord;
using kelvane::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// The text as a regular expression that matches it alone.
std::string Escaped(const std::string& text) {
    // In the replacement, $& is the matched character, so each special character gets a backslash
    // in front: a.b becomes a\.b. Paths and OS versions need this before they go into a pattern,
    // where a bare point would match any character and a Windows separator would start an escape.
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Runs a host with the service the way the program does: settings from the command line and the
// environment, the minimum level Information unless settings lower it.
struct HostRun {
    // What was logged from building the host until StartAsync returned.
    std::vector<LogRecord> start;
    // What was logged during StopAsync alone.
    std::vector<LogRecord> stop;
};

// Takes the host through one full life and returns the records of its two phases. Arguments and
// environment are handed over as lists, so the settings under test do not depend on the machine's
// own variables. A null registry is replaced by a fresh fake.
HostRun RunHost(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> environment,
                const std::string& contentRoot, std::shared_ptr<FakeRegistry> registry = nullptr) {
    if (!registry) registry = std::make_shared<FakeRegistry>();
    apphost::HostApplicationBuilderSettings settings;
    settings.Args = std::move(args);
    settings.EnvironmentVariables = std::move(environment);
    settings.ContentRootPath = contentRoot;
    settings.ApplicationName = "App";
    apphost::HostApplicationBuilder builder(settings);
    auto memory = std::make_shared<logging::MemoryLoggerProvider>();
    builder.Logging().AddProvider(memory).SetMinimumLevel(LogLevel::Information);
    // Registered under its interface, since the factory below asks for IFireAndForgetHost and not
    // for the fake.
    builder.Services().AddSingleton<IFireAndForgetHost>(std::shared_ptr<IFireAndForgetHost>(registry));
    builder.Services().AddSingleton<apphost::IHostedService, VornAppService>(
        [](apphost::ServiceProvider& sp) {
            // Configuration and logger factory come from the host's container, so settings that
            // change the log level reach the service. Version and build records are fixed test
            // data, which lets the tests expect exact text such as App/1.4.2.
            return std::make_shared<VornAppService>(
                *sp.GetRequiredService<apphost::IHostEnvironment>(), TestVersion(),
                sp.GetRequiredService<apphost::IConfiguration>(),
                sp.GetRequiredService<logging::ILoggerFactory>(), sp.GetRequiredService<IFireAndForgetHost>(),
                TestBuildRecords());
        });
    auto host = builder.Build();
    HostRun run;
    host->StartAsync();
    // The start records are copied before the clear; without the clear they would show up again in
    // run.stop.
    run.start = memory->Records();
    memory->Clear();
    host->StopAsync();
    run.stop = memory->Records();
    // The stop records are already taken here, so lines logged while disposing are not counted as
    // part of the stop.
    host->Dispose();
    return run;
}

std::vector<std::string> Messages(const std::vector<LogRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.Message);
    return out;
}

// The names in written order. The tests compare these apart from the messages, because several
// messages can share one event name, as the LogVersionInformation lines do.
std::vector<std::string> Names(const std::vector<LogRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.emplace_back(r.Event.Name);
    return out;
}

// With no arguments and no environment the level stays at Information, so this test pins the
// complete default output. A new Information line in the service changes the counts below and has
// to be added here.
TEST(VornAppService, DefaultStartAndStopWriteTheInformationLinesInOrder) {
    kelvane::testing::TempDir dir;
    auto run = RunHost({}, {}, dir.Path().string());

    // An assertion that ends the test, because the checks below index up to run.start[6].
    ASSERT_EQ(run.start.size(), 7u) << ::testing::PrintToString(Messages(run.start));
    EXPECT_EQ(run.start[0].Message, "Initializing VornAppService App/1.4.2 (Production)...");
    EXPECT_THAT(run.start[1].Message, ContainsRegex("^Runtime version [0-9]+\\.[0-9]+\\.[0-9]+$"));
    EXPECT_EQ(run.start[2].Message, "Built from 0123456789abcdef0123456789abcdef01234567 on main");
    EXPECT_EQ(run.start[3].Message,
              "Vorn.Shared: 0123456 on 2024-03-05T07:08:09.0000000+01:00 branch \"main\" "
              "(0123456789abcdef0123456789abcdef01234567)");
    EXPECT_EQ(run.start[4].Message,
              "Vorn.Shared GitHub: Deployment True Ref \"main\" SHA 0123456789abcdef0123456789abcdef01234567 "
              "Workflow \"Build\"/12 Run 9876543210/2");
    // This record has no date, which is written as (null), and no GitHub line follows it; in this
    // data only Vorn.Shared has one.
    EXPECT_EQ(run.start[5].Message, "Vorn.Workspace: ws1 on (null) branch \"trunk\" (feedface)");
    EXPECT_EQ(run.start[6].Message, "Vorn.Protos: 89abcde on (null) branch \"main\" (89abcdef)");
    for (const auto& r : run.start) {
        EXPECT_EQ(r.Level, LogLevel::Information) << r.Message;
        EXPECT_EQ(r.Category, "VornApp.Utility.VornAppService");
    }
    EXPECT_EQ(Names(run.start),
              (std::vector<std::string>{"LogInitializingVornAppService", "LogRuntimeVersion", "LogBuiltFrom",
                                        "LogVersionInformation", "LogGitHubInformation",
                                        "LogVersionInformation", "LogVersionInformation"}));
    // The numeric id is pinned beside the name, so a change of either one fails.
    EXPECT_EQ(run.start[0].Event.Id, 674051987);

    ASSERT_EQ(run.stop.size(), 2u) << ::testing::PrintToString(Messages(run.stop));
    // The fraction is optional in the pattern because a time span that falls on a whole second is
    // written without it.
    EXPECT_THAT(run.stop[0].Message,
                ContainsRegex("^CPU Time: [0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{7})? User Time: [0-9:.]+ "
                              "Privileged Time: [0-9:.]+$"));
    EXPECT_THAT(run.stop[1].Message,
                ContainsRegex("^Started: [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} Uptime: "
                              "[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{7})?$"));
    EXPECT_EQ(Names(run.stop), (std::vector<std::string>{"LogCpuTimes", "LogStartedAndUptime"}));
}

// Checks the full Trace output as a sequence, so a line that is missing, added or moved fails.
// Values that differ by machine are matched by patterns or taken from the same os functions at run
// time.
TEST(VornAppService, LoweredLevelAddsTheDebugAndTraceLinesInTheirPlaces) {
    kelvane::testing::TempDir dir;
    dir.Write("appsettings.json", R"({"Db": {"Password": "hunter2"}})");
    ::setenv("MALLOC_ARENA_MAX", "4", 1);  // the allocator reads the process's own environment
    // Read after the variable is set and before it is removed, so it tells whether this platform's
    // allocator settings can show the value checked further down.
    const bool allocatorTakesSettings = !os::AllocatorSettings().empty();  // not on Windows
    // This setting lowers the Information minimum that RunHost sets in code.
    auto run = RunHost({"--Logging:LogLevel:Default=Trace"}, {}, dir.Path().string());
    ::unsetenv("MALLOC_ARENA_MAX");

    // Each entry in the order written; "*" entries may repeat or be missing, as the machine has them.
    struct Expect {
        const char* name;
        std::string pattern;
        // False means exactly one record at this place; true means a run of zero or more records
        // with this name.
        bool repeats = false;
    };
    // The cast is needed because the separator is a wide character on Windows, while the patterns
    // are narrow strings.
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    const std::string date = "[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}";
    const std::string offsetDate = date + " [+-][0-9]{2}:[0-9]{2}";
    // The order of the entries is part of the check. Patterns without a closing $ leave the rest
    // of the line open, for instance where an environment provider may add its prefix.
    const std::vector<Expect> expected = {
        {"LogInitializingVornAppService",
         "^Initializing VornAppService App/1.4.2 \\(Production\\)\\.\\.\\.$"},
        {"LogRunningAs", "^Running as [^ ]* on [^ .]+$"},
        {"LogRuntimeVersion", "^Runtime version [0-9.]+$"},
        {"LogFrameworkRuntime",
         "^Framework \"libstdc\\+\\+ [0-9.]+\" OS \".+\" Runtime \"" + os::PlatformIdentifier() + "\"$"},
        {"LogProcessBitsAndCores",
         "^Running in a 64-bit process on \"" + Escaped(os::OsPlatformVersion()) + "\" with [1-9][0-9]* cores$"},
        {"LogTargetFramework", "^Target framework \"C\\+\\+2[0-9]\"$"},
        {"LogDynamicCode", "^Dynamic code supported: False \\(False\\)$"},
        {"LogBuiltFrom", "^Built from [0-9a-f]+ on main$"},
        {"LogBaseDirectory", "^Base directory: " + Escaped(os::ProgramDirectory().string() + separator) +
                                 " Modified: " + date + "$"},
        {"LogNormalizeWorks",
         "^String normalization works \\(InvariantGlobalization switch: \\(null\\)\\)\\.$"},
        {"LogGcServer", "^GC Is Server: False Latency Mode: NoCollector LOH Compaction Mode: Never$"},
        {"LogGcConcurrent", "^GC Is Concurrent: False Total Memory: [0-9]+\\.[0-9] MiB$"},
        {"LogGcConfigurationVariable", "^GC [^ ]+ = ", true},  // the machine may set more
        {"LogNicAddress", "^NIC \"[^\"]+\" [0-9a-f.:]+$", true},
        {"LogVersionInformation", "^Vorn\\.Shared: "},
        {"LogGitHubInformation", "^Vorn\\.Shared GitHub: "},
        {"LogVersionInformation", "^Vorn\\.Workspace: "},
        {"LogVersionInformation", "^Vorn\\.Protos: "},
        // a console that refuses the title (standard output here is a pipe)
        {"LogUnableToSetConsoleTitle", "^Unable to set console title$", true},
        // the host's own settings: a chained top-level configuration, listed by its providers
        {"LogConfigurationProvider", "^Configuration: EnvironmentVariablesConfigurationProvider"},
        {"LogConfigurationProvider", "^Configuration: CommandLineConfigurationProvider$"},
        {"LogConfigurationProviderWithPath",
         ("^Configuration: JsonConfigurationProvider for 'appsettings.json' \\(Optional\\) at " +
          Escaped((dir.Path() / "appsettings.json").string()) + " exists: True modified: " + offsetDate + "$")},
        {"LogConfigurationProviderWithPath",
         "^Configuration: JsonConfigurationProvider for 'appsettings.Production.json' \\(Optional\\) at "
         "appsettings.Production.json exists: False modified: \\(null\\)$"},
        {"LogConfigurationProvider", "^Configuration: EnvironmentVariablesConfigurationProvider"},
        {"LogConfigurationProvider", "^Configuration: CommandLineConfigurationProvider$"},
        {"LogConfigurationDebugView", "Db:\n  Password=\\[REDACTED\\] \\(JsonConfigurationProvider"},
        {"LogStarting", "^Starting VornAppService App/1.4.2\\.\\.\\.$"},
        {"LogStarted", "^VornAppService started\\.$"},
    };
    // The position of the next record not yet matched; it moves forward only, which is what
    // enforces the order.
    std::size_t at = 0;
    for (const auto& e : expected) {
        std::regex pattern(e.pattern);
        if (e.repeats) {
            // Takes the neighbouring records that carry this name. With three NIC records the
            // position moves by three, with none it stays and the next entry is tried at the same
            // record.
            while (at < run.start.size() && run.start[at].Event.Name == e.name) {
                EXPECT_TRUE(std::regex_search(run.start[at].Message, pattern)) << run.start[at].Message;
                ++at;
            }
            continue;
        }
        // Ends the test before the lines below would read past the last record.
        ASSERT_LT(at, run.start.size()) << "missing " << e.name;
        EXPECT_EQ(run.start[at].Event.Name, e.name) << run.start[at].Message;
        EXPECT_TRUE(std::regex_search(run.start[at].Message, pattern))
            << e.name << ": " << run.start[at].Message;
        ++at;
    }
    // Records left over after the last entry are lines that the list does not know.
    EXPECT_EQ(at, run.start.size()) << ::testing::PrintToString(Messages(run.start));
    // The password comes from appsettings.json, which the configuration view prints, so this
    // covers secrets read from files in all messages of the start.
    for (const auto& r : run.start) EXPECT_THAT(r.Message, Not(HasSubstr("hunter2")));
    auto messages = Messages(run.start);
    // The repeating GC entry accepts any number of variables, even none, so the value set above
    // needs a check of its own.
    if (allocatorTakesSettings) {
        EXPECT_NE(std::find(messages.begin(), messages.end(), "GC MALLOC_ARENA_MAX = 4"), messages.end());
    }

    // The stop lines at Trace level. Pause time, pending finalization and the JIT figures are
    // expected as plain zeros, while memory and processor figures vary and are matched by shape.
    const std::vector<std::pair<const char*, std::string>> stop = {
        {"LogStopping", "^Stopping VornAppService\\.\\.\\.$"},
        {"LogGcTotals",
         "^GC Total Allocated: [0-9]+\\.[0-9]{2} MiB Peak working set: [0-9]+\\.[0-9]{2} MiB Peak VM: "
         "[0-9]+\\.[0-9]{2} GiB$"},
        {"LogGcHeap", "^GC Heap: [0-9]+\\.[0-9] MiB Pause: 0\\.00% Pending Finalization: 0$"},
        {"LogJitInfo", "^JIT time: 00:00:00 Size: 0\\.00 MiB Methods: 0$"},
        {"LogCpuTimes", "^CPU Time: "},
        {"LogStartedAndUptime", "^Started: " + date + " Uptime: "},
        {"LogStopped", "^VornAppService App/1.4.2 stopped\\.$"},
    };
    // Equal sizes are required first, because the loop uses one index for both lists.
    ASSERT_EQ(run.stop.size(), stop.size()) << ::testing::PrintToString(Messages(run.stop));
    for (std::size_t i = 0; i < stop.size(); ++i) {
        EXPECT_EQ(run.stop[i].Event.Name, stop[i].first);
        EXPECT_TRUE(std::regex_search(run.stop[i].Message, std::regex(stop[i].second)))
            << run.stop[i].Message;
    }
}

// Puts secrets into the arguments and variables in different spellings and searches all start
// messages for their common prefix SECRET-. The level is raised to Trace through the environment,
// since the configuration view is written at that level.
TEST(VornAppService, NoSecretOfTheEnvironmentOrCommandLineReachesTheTraceOutput) {
    kelvane::testing::TempDir dir;
    // The form --authToken:SECRET-TWO makes the secret part of a configuration key, so hiding
    // values alone would not be enough.
    auto run = RunHost({"push", "--authToken", "SECRET-ONE", "--authToken:SECRET-TWO", "--file",
                        "--password=SECRET-THREE", "--ConnectionStrings:Db=Host=h;Pwd=SECRET-FOUR"},
                       {{"GITHUB_TOKEN", "SECRET-FIVE"},
                        {"KELVANE_PORTAL__CLIENTSECRET", "SECRET-SIX"},
                        {"Signing__ApiKey", "SECRET-SEVEN"},
                        {"Logging__LogLevel__Default", "Trace"}},
                       dir.Path().string());
    const LogRecord* view = nullptr;
    for (const auto& r : run.start) {
        EXPECT_THAT(r.Message, Not(HasSubstr("SECRET-"))) << r.Event.Name;
        // The pointer refers into run.start, which stays unchanged until the test ends.
        if (r.Event.Name == "LogConfigurationDebugView") view = &r;
    }
    // Without this a run that wrote no view would pass the search above and then fail on a null
    // pointer.
    ASSERT_NE(view, nullptr);
    // The first line is the value of authToken itself, the indented one its child, whose key was
    // SECRET-TWO; there both key and value are replaced.
    EXPECT_THAT(view->Message, HasSubstr("authToken=[REDACTED] (CommandLineConfigurationProvider)\n"
                                         "  [REDACTED]=[REDACTED] (CommandLineConfigurationProvider)\n"));
    // Inside a connection string just the password part is replaced, and the host stays readable.
    EXPECT_THAT(view->Message, HasSubstr("Db=Host=h;Pwd=[REDACTED] (CommandLineConfigurationProvider)"));
}

// ---- the service on its own ----

struct Service {
    // Memory and registry have default initialisers, so they exist before the constructor body
    // hands them to the logger factory and the service.
    std::shared_ptr<logging::MemoryLoggerProvider> memory = std::make_shared<logging::MemoryLoggerProvider>();
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
    std::unique_ptr<VornAppService> service;

    Service(std::shared_ptr<apphost::IConfiguration> configuration, LogLevel level) {
        logging::LoggerFilterOptions options;
        options.MinLevel = level;
        auto factory = std::make_shared<logging::LoggerFactory>(
            std::vector<std::shared_ptr<logging::ILoggerProvider>>{memory}, options);
        apphost::HostEnvironment environment("App", "Staging", "/");
        service = std::make_unique<VornAppService>(environment, TestVersion(), std::move(configuration),
                                                   factory, registry, TestBuildRecords());
    }
    // The messages of one event in written order, empty when it was not logged. This covers all
    // records since the last clear of the memory provider.
    std::vector<std::string> MessagesOf(std::string_view name) const {
        std::vector<std::string> out;
        for (const auto& r : memory->Records())
            if (r.Event.Name == name) out.push_back(r.Message);
        return out;
    }
};

std::shared_ptr<apphost::ConfigurationRoot> MemoryRoot(apphost::KeyValueList values) {
    ConfigurationBuilder builder;
    builder.Add(std::make_shared<MemoryConfigurationSource>(std::move(values)));
    return builder.Build();
}

// Pins the layout of the view. Each level indents by two spaces, and a key without a value of its
// own, such as b, is a heading that ends in a colon. The keys come in as a flat, unsorted list, so
// the tree and its order are the work of DebugView.
TEST(VornAppService, DebugViewListsTheTreeInKeyOrderWithIndentsAndProviders) {
    ConfigurationBuilder builder;
    // The keys sort without regard to case: empty comes before Password, though a plain byte
    // comparison would put the capital first. Below apiKey the inner key is hidden as well as its
    // value, while a:Password keeps its name.
    builder.Add(std::make_shared<MemoryConfigurationSource>(apphost::KeyValueList{
        {"b:x", "1"}, {"a", "top"}, {"a:Password", "p"}, {"a:empty", " "}, {"b:apiKey:inner", "k"}}));
    // The double underscore stands for the colon, so b__x sets b:x. This source is added last and
    // wins: the view shows 2 and names this provider, not the 1 from memory.
    builder.Add(std::make_shared<apphost::EnvironmentVariablesConfigurationSource>(
        "", std::vector<std::pair<std::string, std::string>>{{"b__x", "2"}}));
    auto root = builder.Build();
    EXPECT_EQ(VornAppService::DebugView(*root),
              "a=top (MemoryConfigurationProvider)\n"
              "  empty= (MemoryConfigurationProvider)\n"
              "  Password=[REDACTED] (MemoryConfigurationProvider)\n"
              "b:\n"
              "  apiKey:\n"
              "    [REDACTED]=[REDACTED] (MemoryConfigurationProvider)\n"
              "  x=2 (" +
                  root->Providers()[1]->ToString() + ")\n");
}

// Expects four provider lines from three outer sources: the chained root gives one line for each
// of its two providers, the chained section one for itself, and the memory source one.
TEST(VornAppService, ChainedProvidersAreListedByWhatTheyWrap) {
    ConfigurationBuilder inner;
    inner.Add(std::make_shared<MemoryConfigurationSource>(apphost::KeyValueList{{"a", "1"}}));
    inner.Add(std::make_shared<apphost::CommandLineConfigurationSource>(std::vector<std::string>{}));
    auto innerRoot = inner.Build();

    ConfigurationBuilder outer;
    outer.Add(std::make_shared<apphost::ChainedConfigurationSource>(innerRoot));
    // a chained section is no top-level configuration: it is listed itself
    outer.Add(std::make_shared<apphost::ChainedConfigurationSource>(
        std::make_shared<apphost::ConfigurationSection>(innerRoot->GetSection("a"))));
    outer.Add(std::make_shared<MemoryConfigurationSource>());
    // Debug is enough for the provider lines and leaves out the view, which is checked at the end.
    Service s(outer.Build(), LogLevel::Debug);
    EXPECT_EQ(
        s.MessagesOf("LogConfigurationProvider"),
        (std::vector<std::string>{
            "Configuration: MemoryConfigurationProvider", "Configuration: CommandLineConfigurationProvider",
            "Configuration: ChainedConfigurationProvider", "Configuration: MemoryConfigurationProvider"}));
    EXPECT_TRUE(s.MessagesOf("LogConfigurationDebugView").empty());  // Trace is off
}

// Both refusals happen in the constructor, so no service exists afterwards and neither start nor
// stop is involved.
TEST(VornAppService, RefusesMissingLoggerFactoryAndNonTopLevelConfiguration) {
    apphost::HostEnvironment environment("App", "Production", "/");
    auto root = MemoryRoot({{"a", "1"}});
    auto registry = std::make_shared<FakeRegistry>();
    // The other arguments are valid, so the null factory alone can cause this error.
    EXPECT_THROW(VornAppService(environment, TestVersion(), root, nullptr, registry, TestBuildRecords()),
                 core::ArgumentMissingError);
    auto factory = std::make_shared<logging::LoggerFactory>();
    // A section offers the configuration interface but is not the root of a configuration, and the
    // constructor accepts roots only.
    auto section = std::make_shared<apphost::ConfigurationSection>(root->GetSection("a"));
    EXPECT_THROW(VornAppService(environment, TestVersion(), section, factory, registry, TestBuildRecords()),
                 core::UnsupportedConversionError);
}

// Follows the console handlers through a life with a failed stop: SetDefaults puts them in place,
// the start takes them off, and the stop puts them back even though its wait throws. Without that
// last step, errors after a failed stop would reach no console handler.
TEST(VornAppService, StopWaitsForTheRegistryWithItsTokenAndRestoresTheConsoleHandlersWhenTheWaitFails) {
    VornAppService::SetDefaults();
    Service s(MemoryRoot({}), LogLevel::Information);
    // Default stop tokens have no stop state and compare equal to each other, so a token from a
    // real source is needed to show that the caller's own token reaches the registry.
    std::stop_source source;
    s.service->StartAsync({});
    EXPECT_FALSE(UnhandledErrorEvent().Contains(VornAppService::ConsoleUnhandledException()));
    EXPECT_FALSE(UnobservedTaskErrorEvent().Contains(VornAppService::ConsoleUnobservedTaskException()));

    // From here on the fake's wait ends in this error, which StopAsync is expected to pass on to
    // its caller.
    s.registry->failure = std::make_exception_ptr(std::runtime_error("registry disposed"));
    // Drops the start lines, so that the empty check below speaks about the stop alone.
    s.memory->Clear();
    EXPECT_THROW(s.service->StopAsync(source.get_token()), std::runtime_error);
    EXPECT_EQ(s.registry->calls, 1);
    EXPECT_TRUE(s.registry->lastToken == source.get_token());
    EXPECT_TRUE(s.memory->Records().empty());  // no statistics after a failed wait
    EXPECT_TRUE(UnhandledErrorEvent().Contains(VornAppService::ConsoleUnhandledException()));
    EXPECT_TRUE(UnobservedTaskErrorEvent().Contains(VornAppService::ConsoleUnobservedTaskException()));

    // A second stop that succeeds does not add the console handlers twice.
    s.registry->failure = nullptr;
    s.service->StopAsync({});
    // The single line comes from this second stop: the failed one wrote none, and the records were
    // not cleared in between.
    EXPECT_EQ(s.MessagesOf("LogCpuTimes").size(), 1u);
}

// Adds the service twice to the same collection. Two registrations would make the host start and
// stop it twice and write its lines double.
TEST(VornAppService, AddVornAppServiceRegistersItOnceAndRoutesErrorsToStandardError) {
    apphost::ServiceCollection services;
    VornAppServicesExtensions::AddVornAppService(services);
    VornAppServicesExtensions::AddVornAppService(services);
    const auto& descriptors = services.Descriptors();
    EXPECT_EQ(std::count_if(descriptors.begin(), descriptors.end(),
                            [](const auto& d) {
                                // Both types are compared, so other hosted services in the
                                // collection would not disturb the count.
                                return d.ServiceType == typeid(apphost::IHostedService) &&
                                       d.ImplementationType == typeid(VornAppService);
                            }),
              1);
    EXPECT_TRUE(UnhandledErrorEvent().Contains(VornAppService::ConsoleUnhandledException()));
    EXPECT_TRUE(UnobservedTaskErrorEvent().Contains(VornAppService::ConsoleUnobservedTaskException()));
}

}  // namespace
}  // namespace kelvane::hosting
