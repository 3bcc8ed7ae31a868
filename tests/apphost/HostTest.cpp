/*
 * Drives HostApplicationBuilder and the host it builds through start, stop, options, settings,
 * logging and disposal. A test takes its settings from Hermetic, registers services, calls Build,
 * and then starts the host or resolves services from it. Hosted services write to a shared
 * Journal, so the order of calls, or their absence, can be compared as a list of lines. Journals
 * and flags that services hold by reference are declared ahead of the builder and the host: locals
 * are destroyed in reverse order, so the referents outlive the services.
 */
#include "platform/apphost/Host.h"
#include "platform/logging/MemoryLoggerProvider.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kelvane::apphost {
namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

// Cuts a test off from the machine: variables are the list passed in, the content root does not
// exist, so no appsettings file is found there, and opening the event log gives null, which leaves
// the logger factory without a provider for it. A test that needs one of these parts overwrites
// the field before it constructs the builder.
HostApplicationBuilderSettings Hermetic(std::vector<std::string> args = {}, Vars vars = {}) {
    HostApplicationBuilderSettings settings;
    settings.Args = std::move(args);
    settings.EnvironmentVariables = std::move(vars);
    settings.ContentRootPath = "/nonexistent-content-root";
    settings.OpenEventLog = [](const std::string&) { return nullptr; };
    return settings;
}

// The lock covers Add alone, since services started concurrently may add at the same time. Tests
// read `lines` directly once the start or stop call has ended; a read while services are still
// running would have to take the mutex too.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> lines;
    void Add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
};

class RecordingService : public IHostedService {
  public:
    RecordingService(Journal& journal, std::string name, bool failStart = false)
        : journal_(journal), name_(std::move(name)), failStart_(failStart) {}
    void StartAsync(std::stop_token) override {
        journal_.Add("start " + name_);
        // The entry is written before the throw, so a failing service still shows that it was
        // reached: with the name "a" the journal holds "start a" and the caller gets the error.
        if (failStart_) throw std::runtime_error("start of " + name_ + " failed");
    }
    void StopAsync(std::stop_token) override { journal_.Add("stop " + name_); }

  private:
    Journal& journal_;
    std::string name_;
    bool failStart_;
};

// The initialisers are what the options hold when configuration says nothing, because the binder
// in AddLimits overwrites a field only if its key is present.
struct Limits {
    int Retries = 3;
    std::string Name = "limits";
};

class LimitsValidator final : public IValidateOptions<Limits> {
  public:
    // Gathers failures instead of returning at the first one, so a single start reports both bad
    // fields. Retries is checked before Name, and that order shows in the joined message.
    ValidateOptionsResult Validate(const std::optional<std::string>&, const Limits& o) const override {
        std::vector<std::string> failures;
        // Only the lower bound needs a test: the upper one in the message, 2147483647, is the
        // largest value a 32-bit int can hold.
        if (o.Retries < 1)
            failures.push_back(ValidationMessages::Range("Retries", "Limits.Retries", "1", "2147483647"));
        if (o.Name.empty()) failures.push_back(ValidationMessages::Required("Name", "Limits.Name"));
        return failures.empty() ? ValidateOptionsResult::Success() : ValidateOptionsResult::Fail(failures);
    }
};

// Sets up the whole chain for one options type: bind from the "Limits" section, attach the
// validator, and ask for the check at start. Without the last step the test's failures would have
// no reason to surface from StartAsync, as its services do not request the options.
void AddLimits(ServiceCollection& services) {
    BindOptions<Limits>(services, "Limits", [](const ConfigurationSection& section, Limits& o) {
        std::int32_t value = o.Retries;
        // An absent key keeps the current value, while text that is not a number makes std::stoi
        // throw.
        if (auto text = section.Get("Retries")) value = std::stoi(*text);
        o.Retries = value;
        // A key that is present but empty still counts: "--Limits:Name=" replaces "limits" with an
        // empty string, which the validator then rejects.
        if (auto name = section.Get("Name")) o.Name = *name;
    });
    AddValidator<Limits>(services, std::make_shared<LimitsValidator>());
    ValidateOnStart<Limits>(services);
}

TEST(HostTest, OptionsThatFailValidationStopTheStartBeforeAnyService) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // empty: the start succeeds
    };
    // The second case breaks both rules at once and expects the two messages joined by "; ". It
    // also shows that "-1" after a key is taken as its value, not as another switch.
    const std::vector<Case> cases = {
        {{"--Limits:Retries", "0"}, "Retries: The field Limits.Retries must be between 1 and 2147483647."},
        {{"--Limits:Retries", "-1", "--Limits:Name="},
         "Retries: The field Limits.Retries must be between 1 and 2147483647.; Name: The Limits.Name field "
         "is required."},
        {{"--Limits:Retries", "4"}, ""},
    };
    for (const auto& c : cases) {
        Journal journal;
        HostApplicationBuilder builder(Hermetic(c.args));
        AddLimits(builder.Services());
        builder.Services().AddSingleton<IHostedService>(std::make_shared<RecordingService>(journal, "a"));
        auto host = builder.Build();
        if (c.message.empty()) {
            host->StartAsync();
            // The value 4 differs from the default of 3, so the check proves that the argument
            // reached the bound object.
            EXPECT_EQ(host->Services().GetRequiredService<IOptions<Limits>>()->Value().Retries, 4);
            continue;
        }
        try {
            host->StartAsync();
            // ADD_FAILURE records the problem and carries on, so the journal check below still
            // runs for this case and the later cases follow.
            ADD_FAILURE() << "start did not fail for " << c.message;
        } catch (const OptionsValidationError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // Validation comes ahead of the hosted services: service "a" is registered and would have
        // left "start a" had it been reached.
        EXPECT_TRUE(journal.lines.empty());
    }
}

TEST(HostTest, AnOptionsObjectThatFailedToBeMadeIsTriedAgainOnTheNextRequest) {
    // Several failures in a row, as a test suite or a retrying caller sees them: none may hang.
    ServiceCollection services;
    int tries = 0;
    // Calls 1, 2 and 3 throw, and the fourth stores 4 in Retries. The counter lives outside the
    // lambda, so it shows how often the options object was really attempted.
    Configure<Limits>(services, std::function<void(Limits&)>([&](Limits& o) {
                          if (++tries < 4) throw std::runtime_error("not yet");
                          o.Retries = tries;
                      }));
    auto provider = services.BuildServiceProvider();
    auto options = provider->GetRequiredService<IOptions<Limits>>();
    for (int i = 1; i < 4; ++i) EXPECT_THROW(options->Value(), std::runtime_error) << i;
    EXPECT_EQ(options->Value().Retries, 4);
    // The second read is served from the object already made. Had the configure step run again,
    // `tries` would be 5 and the count below would fail.
    EXPECT_EQ(options->Value().Retries, 4);
    EXPECT_EQ(tries, 4);
}

// The default start is sequential, which makes the exact order of the journal predictable;
// stopping walks the same services backwards, so a later service stops before the ones it may
// build on.
TEST(HostTest, StartsInRegistrationOrderAndStopsInReverse) {
    Journal journal;
    HostApplicationBuilder builder(Hermetic());
    for (const char* name : {"a", "b", "c"})
        builder.Services().AddSingleton<IHostedService>(std::make_shared<RecordingService>(journal, name));
    auto host = builder.Build();
    host->StartAsync();
    host->StopAsync();
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"start a", "start b", "start c", "stop c", "stop b", "stop a"}));
}

// A throw from one service does not cut the sequence short: "a" fails, "b" is still started, and
// the error reaches the caller after that.
TEST(HostTest, AFailingStartIsRaisedAfterTheOthersRan) {
    Journal journal;
    HostApplicationBuilder builder(Hermetic());
    builder.Services().AddSingleton<IHostedService>(std::make_shared<RecordingService>(journal, "a", true));
    builder.Services().AddSingleton<IHostedService>(std::make_shared<RecordingService>(journal, "b"));
    auto host = builder.Build();
    EXPECT_THROW(host->StartAsync(), std::runtime_error);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"start a", "start b"}));
}

TEST(HostTest, ConcurrentStartRunsServicesAtTheSameTime) {
    // Each service waits until both have started: only a concurrent start completes.
    struct Rendezvous : IHostedService {
        explicit Rendezvous(std::atomic<int>& arrived) : arrived(arrived) {}
        // Under a sequential start the first service would spin with `arrived` at 1, as the second
        // is not begun until it returns. The stop token is its way out, and the check after the
        // loop turns that exit into an error.
        void StartAsync(std::stop_token token) override {
            ++arrived;
            while (arrived.load() < 2 && !token.stop_requested()) std::this_thread::yield();
            if (arrived.load() < 2) throw std::runtime_error("ran alone");
        }
        void StopAsync(std::stop_token) override {}
        std::atomic<int>& arrived;
    };
    std::atomic<int> arrived{0};
    // Bounds the wait at 20 seconds, so a start that is not concurrent ends in a failed test
    // instead of a hang, while slow machines have ample time to bring up both threads.
    HostApplicationBuilder builder(Hermetic({}, {{"KELVANE_startupTimeoutSeconds", "20"}}));
    Configure<HostOptions>(builder.Services(), std::function<void(HostOptions&)>([](HostOptions& o) {
                               o.ServicesStartConcurrently = true;
                           }));
    builder.Services().AddSingleton<IHostedService>(std::make_shared<Rendezvous>(arrived));
    builder.Services().AddSingleton<IHostedService>(std::make_shared<Rendezvous>(arrived));
    auto host = builder.Build();
    EXPECT_NO_THROW(host->StartAsync());
}

TEST(HostTest, AStartThatOutlivesTheStartupTimeoutFails) {
    // Blocks until the host gives up on it.
    struct Slow : IHostedService {
        void StartAsync(std::stop_token token) override {
            std::mutex mutex;
            std::condition_variable_any cv;
            std::unique_lock lock(mutex);
            // The predicate is constantly false, so spurious wakeups do not end the wait; only a
            // stop request on the token does. The wait then returns normally, so the
            // OperationCanceledError expected below has to come from the host and not from this
            // service.
            cv.wait(lock, token, [] { return false; });
        }
        void StopAsync(std::stop_token) override {}
    };
    Journal journal;
    HostApplicationBuilder builder(Hermetic());
    Configure<HostOptions>(builder.Services(), std::function<void(HostOptions&)>([](HostOptions& o) {
                               // One millisecond is enough because Slow cannot finish by itself,
                               // so the outcome does not depend on timing.
                               o.StartupTimeout = std::chrono::milliseconds(1);
                           }));
    builder.Services().AddSingleton<IHostedService>(std::make_shared<Slow>());
    builder.Services().AddSingleton<IHostedService>(std::make_shared<RecordingService>(journal, "after"));
    auto host = builder.Build();
    EXPECT_THROW(host->StartAsync(), OperationCanceledError);
    // Unlike an ordinary failure, a timeout ends the sequence: the service registered behind Slow
    // is not started.
    EXPECT_TRUE(journal.lines.empty());
}

TEST(HostTest, HostSettingsGiveTheEnvironmentAndHostOptionsThatLaterStepsOverride) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Vars vars;
        std::string environment;
    };
    // Ordered by precedence: with nothing set the name is "Production", a variable with the
    // KELVANE_ prefix replaces it, and the command line beats that variable. Without the prefix,
    // ENVIRONMENT has no effect on the host.
    const std::vector<Case> cases = {
        {"default", {}, {}, "Production"},
        {"environment variable", {}, {{"KELVANE_ENVIRONMENT", "Staging"}}, "Staging"},
        {"command line wins",
         {"--environment", "Development"},
         {{"KELVANE_ENVIRONMENT", "Staging"}},
         "Development"},
        {"unprefixed variable is no host setting", {}, {{"ENVIRONMENT", "Staging"}}, "Production"},
    };
    for (const auto& c : cases) {
        HostApplicationBuilder builder(Hermetic(c.args, c.vars));
        EXPECT_EQ(builder.Environment().EnvironmentName(), c.environment) << c.name;
    }

    // The names mix upper and lower case on purpose, as configuration keys match regardless of
    // case. Timeouts are given in whole seconds.
    HostApplicationBuilder builder(Hermetic({}, {{"KELVANE_SERVICESSTARTCONCURRENTLY", "false"},
                                                 {"KELVANE_startupTimeoutSeconds", "5"},
                                                 {"KELVANE_shutdownTimeoutSeconds", "7"}}));
    // Overrides two of the three settings, so both outcomes can be seen: the start timeout goes
    // from 5 to 120 seconds, read as 120000 ms, while the untouched shutdown timeout stays at 7
    // seconds, or 7000 ms.
    Configure<HostOptions>(builder.Services(), std::function<void(HostOptions&)>([](HostOptions& o) {
                               o.ServicesStartConcurrently = true;
                               o.StartupTimeout = std::chrono::seconds(120);
                           }));
    auto host = builder.Build();
    const auto& options = host->Services().GetRequiredService<IOptions<HostOptions>>()->Value();
    EXPECT_TRUE(options.ServicesStartConcurrently);
    EXPECT_EQ(options.StartupTimeout, std::chrono::milliseconds(120000));
    EXPECT_EQ(options.ShutdownTimeout, std::chrono::milliseconds(7000));
}

// Each key stops at a different layer. A is found in the base file alone, B is replaced by the
// Staging file, C by the environment, and D by the command line, so a swapped pair of layers
// changes at least one value.
TEST(HostTest, SettingsLayerContentRootFilesEnvironmentAndCommandLine) {
    testing::TempDir root;
    root.Write("appsettings.json", R"({"A": "json", "B": "json", "C": "json", "D": "json"})");
    root.Write("appsettings.Staging.json", R"({"B": "staging", "C": "staging", "D": "staging"})");
    auto settings =
        Hermetic({"--D", "cli"}, {{"KELVANE_ENVIRONMENT", "Staging"}, {"C", "env"}, {"D", "env"}});
    // The added slash checks that the builder trims it: the environment reports the path without
    // it.
    settings.ContentRootPath = root.Path().string() + "/";
    HostApplicationBuilder builder(settings);
    EXPECT_EQ(builder.Environment().ContentRootPath(), root.Path().string());
    auto host = builder.Build();
    auto configuration = host->Services().GetRequiredService<ConfigurationRoot>();
    EXPECT_EQ(configuration->Get("A"), "json");
    EXPECT_EQ(configuration->Get("B"), "staging");
    EXPECT_EQ(configuration->Get("C"), "env");
    EXPECT_EQ(configuration->Get("D"), "cli");
    // This key is in neither file. It comes from KELVANE_ENVIRONMENT with the prefix removed,
    // carried over from the host settings by the chained provider.
    EXPECT_EQ(configuration->Get("environment"), "Staging");
    std::vector<std::string> descriptions;
    // Providers are listed from weakest to strongest, since a later one overrides an earlier one;
    // the host settings therefore come first.
    for (const auto& p : configuration->Providers()) descriptions.push_back(p->ToString());
    EXPECT_EQ(
        descriptions,
        (std::vector<std::string>{
            "ChainedConfigurationProvider", "JsonConfigurationProvider for 'appsettings.json' (Optional)",
            "JsonConfigurationProvider for 'appsettings.Staging.json' (Optional)",
            "EnvironmentVariablesConfigurationProvider", "CommandLineConfigurationProvider"}));
    // Both service types must yield one object, or readers of the interface could see other
    // settings than readers of the root.
    EXPECT_EQ(host->Services().GetRequiredService<IConfiguration>().get(), configuration.get());
}

TEST(HostTest, LoggerFactoryUsesRegisteredProvidersMinimumLevelAndLogLevelSettings) {
    auto memory = std::make_shared<logging::MemoryLoggerProvider>();
    // The setting names "Noisy" and the logger "Noisy.Thing", so the match is by category prefix.
    // It raises the threshold to Error for that category, while "App.Quiet" falls back to the
    // minimum level of Information.
    HostApplicationBuilder builder(Hermetic({"--Logging:LogLevel:Noisy", "Error"}));
    builder.Logging().AddProvider(memory).SetMinimumLevel(logging::LogLevel::Information);
    auto host = builder.Build();
    auto factory = host->Services().GetRequiredService<logging::ILoggerFactory>();
    ASSERT_EQ(factory->Providers().size(), 1u);
    auto quiet = factory->CreateLogger("App.Quiet");
    auto noisy = factory->CreateLogger("Noisy.Thing");
    EXPECT_FALSE(quiet->IsEnabled(logging::LogLevel::Debug));
    EXPECT_TRUE(quiet->IsEnabled(logging::LogLevel::Information));
    EXPECT_FALSE(noisy->IsEnabled(logging::LogLevel::Warning));
    EXPECT_TRUE(noisy->IsEnabled(logging::LogLevel::Error));
}

class RecordingEventLog final : public os::IEventLog {
  public:
    bool Write(os::EventLogEntryType type, std::uint16_t, std::string_view message) override {
        // The message arrives as a view, so it is copied into a string that can be inspected after
        // the call.
        entries.emplace_back(type, std::string(message));
        return true;
    }
    std::vector<std::pair<os::EventLogEntryType, std::string>> entries;
};

// The system event log is opened for the application's name and takes warnings and above, beside
// the registered providers and whatever their minimum level.
TEST(HostTest, WarningsAndAboveGoToTheEventLogOfTheApplicationsName) {
    auto memory = std::make_shared<logging::MemoryLoggerProvider>();
    auto owned = std::make_unique<RecordingEventLog>();
    // Kept because ownership moves into the host through the callback below. The pointer is good
    // for as long as the host holds the log, which covers the checks at the end.
    auto* eventLog = owned.get();
    std::vector<std::string> opened;
    auto settings = Hermetic({"--applicationName", "Publisher"});
    settings.OpenEventLog = [&](const std::string& name) {
        opened.push_back(name);
        // The explicit move is needed because `owned` is captured by reference. It is empty
        // afterwards, so a second opening would get null; the check on `opened` confirms that
        // there was just one.
        return std::move(owned);
    };
    HostApplicationBuilder builder(settings);
    builder.Logging().AddProvider(memory).SetMinimumLevel(logging::LogLevel::Debug);
    auto host = builder.Build();
    EXPECT_EQ(opened, std::vector<std::string>{"Publisher"});
    auto logger = host->Services().GetRequiredService<logging::ILoggerFactory>()->CreateLogger("App.Part");
    logger->Log(logging::LogLevel::Debug, logging::EventId(1), "debug");
    logger->Log(logging::LogLevel::Information, logging::EventId(2), "information");
    logger->Log(logging::LogLevel::Warning, logging::EventId(3), "warning {N}", {3});
    logger->Log(logging::LogLevel::Critical, logging::EventId(4), "critical");
    // Memory takes all four entries, as its minimum is Debug. The event log takes two of them, the
    // warning and the critical one, and the latter is written as an Error entry.
    EXPECT_EQ(memory->Records().size(), 4u);
    ASSERT_EQ(eventLog->entries.size(), 2u);
    EXPECT_EQ(eventLog->entries[0].first, os::EventLogEntryType::Warning);
    EXPECT_EQ(eventLog->entries[0].second, "Category: App.Part\nEventId: 3\n\nwarning 3");
    EXPECT_EQ(eventLog->entries[1].first, os::EventLogEntryType::Error);
}

TEST(HostTest, DisposalDisposesTheContainer) {
    struct Resource : IDisposable {
        explicit Resource(bool& disposed) : disposed(disposed) {}
        void Dispose() override { disposed = true; }
        bool& disposed;
    };
    bool disposed = false;
    HostApplicationBuilder builder(Hermetic());
    builder.Services().AddSingleton<Resource>(
        [&](ServiceProvider&) { return std::make_shared<Resource>(disposed); });
    {
        auto host = builder.Build();
        // The factory runs on the first request, so without this line no Resource would exist and
        // the flag would stay false when the host goes out of scope.
        host->Services().GetRequiredService<Resource>();
    }
    EXPECT_TRUE(disposed);
    // A builder gives one host: the second Build is refused even though the first host is already
    // gone.
    EXPECT_THROW(builder.Build(), InvalidOperationError);
}

}  // namespace
}  // namespace kelvane::apphost
