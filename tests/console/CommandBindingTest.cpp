/*
 * Exercises the path from command-line tokens to handler calls, and the command tree the console
 * builds. Bindings read options and arguments out of a parse result; CreateHandlerFor attaches
 * those symbols to a command and installs an action that resolves services, reads the values and
 * calls the handler. The later tests check the names, aliases and defaults of the real tree, and
 * the version record registered with the host.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "console/CommandExtensions.h"
#include "console/RootCommandBuilder.h"
#include "console/SymbolBinding.h"
#include "core/Errors.h"
#include "platform/apphost/ServiceCollection.h"
#include "platform/cli/Invocation.h"
#include "platform/cli/Parser.h"

using namespace kelvane;
using console::CommandExtensions;
using console::SymbolBinding;

namespace {

struct Greeter {
    std::string greeting = "hi";
};
// The created field holds the running number of the factory call that made the object, so a second
// construction would show up as 2.
struct Counter {
    int created = 0;
};

using TextOption = cli::Option<std::string>;

// Makes a new option without aliases or a default on each call, so commands using the same name
// still get separate option objects.
std::shared_ptr<TextOption> Text(const std::string& name) {
    return std::make_shared<TextOption>(name, std::vector<std::string>{}, "");
}

// Returns the message of the std::exception the action throws, or an empty string if it throws
// nothing, so a comparison with a non-empty message also fails when no error occurs.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

}  // namespace

TEST(SymbolBinding, ReadsGivenOrDefaultValuesAndNamesWhatIsMissing) {
    cli::RootCommand root("kelvane", "");
    auto command = std::make_shared<cli::Command>("run");
    auto file = Text("--file");
    auto strip = std::make_shared<cli::Option<bool>>("--strip", std::vector<std::string>{}, "");
    // This default is what lets GetRequiredValue succeed further down when --strip is not on the
    // command line.
    strip->DefaultValueFactory = [] { return true; };
    auto name = std::make_shared<cli::Argument<std::string>>("name", "");
    command->Add(file);
    command->Add(strip);
    command->Add(name);
    command->SetAction([](const cli::ParseResult&, std::stop_token) { return 0; });
    root.Add(command);

    auto given = cli::Parse(root, {"run", "--file", "a.pkg", "--strip", "false", "bob"});
    // The streamed part is evaluated only when the assertion fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(given.Errors().empty()) << given.Errors().front();
    EXPECT_EQ(SymbolBinding<std::string>(file).GetRequiredValue(given), "a.pkg");
    EXPECT_EQ(SymbolBinding<bool>(strip).GetValue(given), false);
    EXPECT_EQ(SymbolBinding<std::string>(name).GetValue(given), "bob");

    auto absent = cli::Parse(root, {"run"});
    // For the same absent option, GetValue reports an empty optional while GetRequiredValue throws
    // and names the option.
    EXPECT_EQ(SymbolBinding<std::string>(file).GetValue(absent), std::nullopt);
    EXPECT_EQ(SymbolBinding<bool>(strip).GetRequiredValue(absent), true);  // the default serves
    EXPECT_EQ(ErrorOf([&] { SymbolBinding<std::string>(file).GetRequiredValue(absent); }),
              "--file is required but was not provided.");
    EXPECT_THROW(SymbolBinding<std::string>(file).GetRequiredValue(absent), core::InvalidStateError);
    // A default-constructed binding has no symbol to read, so both getters throw, even the one
    // that otherwise tolerates absence.
    EXPECT_EQ(ErrorOf([&] { SymbolBinding<std::string>().GetValue(absent); }),
              "SymbolBinding was not properly initialized.");
    EXPECT_EQ(ErrorOf([&] { SymbolBinding<std::string>().GetRequiredValue(absent); }),
              "SymbolBinding was not properly initialized.");
}

// The handler's parameter types decide what is required: a plain std::string must be given, a
// std::optional may be absent. Services come first, then one value for each binding in order, then
// the stop token. Different return codes, 3 and 4, show that the handler's own result becomes the
// exit code.
TEST(CommandExtensions, HandlersGetTheirServicesAndValuesInOrder) {
    apphost::ServiceCollection services;
    services.AddSingleton<Greeter>();
    services.AddSingleton<Counter>([](apphost::ServiceProvider&) {
        // Counts factory runs, not handler runs. Since the service is a singleton, both successful
        // runs of "two" see created equal to 1.
        static int made = 0;
        auto counter = std::make_shared<Counter>();
        counter->created = ++made;
        return counter;
    });
    auto provider = services.BuildServiceProvider();

    cli::RootCommand root("kelvane", "");
    auto one = std::make_shared<cli::Command>("one");
    auto two = std::make_shared<cli::Command>("two");
    auto missing = std::make_shared<cli::Command>("missing");
    std::vector<std::string> calls;
    // Only the middle value is a plain string here, so --b is the required option and --a and --c
    // show as "-" when left out.
    CommandExtensions::CreateHandlerFor<Greeter>(
        *one, *provider,
        [&](Greeter& g, std::optional<std::string> a, std::string b, std::optional<std::string> c,
            std::stop_token) {
            calls.push_back(g.greeting + " " + a.value_or("-") + " " + b + " " + c.value_or("-"));
            return 3;
        },
        SymbolBinding<std::string>(Text("--a")), SymbolBinding<std::string>(Text("--b")),
        SymbolBinding<std::string>(Text("--c")));
    // Two services precede the values this time, and the required value moves to --a, showing that
    // the rule follows the parameter type and not the position.
    CommandExtensions::CreateHandlerFor<Greeter, Counter>(
        *two, *provider,
        [&](Greeter&, Counter& counter, std::string a, std::optional<std::string> b,
            std::optional<std::string>, std::stop_token) {
            calls.push_back(a + " " + b.value_or("-") + " " + std::to_string(counter.created));
            return 4;
        },
        SymbolBinding<std::string>(Text("--a")), SymbolBinding<std::string>(Text("--b")),
        SymbolBinding<std::string>(Text("--c")));
    // No std::string service is registered, so resolving it fails before the handler runs: the
    // exit code is 1 and "never" must not appear in calls.
    CommandExtensions::CreateHandlerFor<std::string>(
        *missing, *provider,
        [&](std::string&, std::optional<std::string>, std::string, std::optional<std::string>,
            std::stop_token) {
            calls.push_back("never");
            return 0;
        },
        SymbolBinding<std::string>(Text("--a")), SymbolBinding<std::string>(Text("--b")),
        SymbolBinding<std::string>(Text("--c")));
    for (const auto& command : {one, two, missing}) root.Add(command);
    // The symbols were attached in binding order.
    ASSERT_EQ(one->Options().size(), 3u);
    // Handler values are matched to bindings by position, so the option list has to keep the order
    // in which the bindings were passed.
    EXPECT_EQ(one->Options()[2]->Name(), "--c");

    auto run = [&](const std::vector<std::string>& tokens) { return cli::Invoke(cli::Parse(root, tokens)); };
    EXPECT_EQ(run({"one", "--b", "B"}), 3);
    EXPECT_EQ(run({"one", "--a", "A", "--b", "B", "--c", "C"}), 3);
    // A missing required value ends in exit code 1 without reaching the handler, which is why
    // calls holds four entries after seven runs.
    EXPECT_EQ(run({"one", "--a", "A"}), 1);  // --b is the required one here
    EXPECT_EQ(run({"two", "--a", "A"}), 4);
    EXPECT_EQ(run({"two", "--a", "A", "--b", "B"}), 4);
    EXPECT_EQ(run({"two", "--b", "B"}), 1);  // and --a here
    EXPECT_EQ(run({"missing", "--b", "B"}), 1);
    // The services are resolved on each run, and the container gives the same objects.
    EXPECT_EQ(calls, (std::vector<std::string>{"hi - B -", "hi A B C", "A - 1", "A B 1"}));
}

TEST(BuildRootCommand, TheToolsTree) {
    apphost::ServiceCollection services;
    auto provider = services.BuildServiceProvider();
    auto root = console::BuildRootCommand(*provider);
    EXPECT_EQ(root->Description(), "Publish console for Vorn Plugkit packages.");
    // Lists option names before subcommand names, so one comparison covers both. For the root, a
    // result with only the three subcommands also proves that it has no options of its own.
    auto names = [](const cli::Command& command) {
        std::vector<std::string> result;
        for (const auto& option : command.Options()) result.push_back(option->Name());
        for (const auto& subcommand : command.Subcommands()) result.push_back(subcommand->Name());
        return result;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(*root), (Names{"push", "manifest", "package"}));
    const auto& push = *root->FindSubcommand("push");
    const auto& manifest = *root->FindSubcommand("manifest");
    const auto& package = *root->FindSubcommand("package");
    EXPECT_EQ(names(push), (Names{"--file", "--authToken", "--host"}));
    EXPECT_EQ(names(manifest), (Names{"verify"}));
    EXPECT_EQ(names(*manifest.FindSubcommand("verify")), (Names{"--dir", "--verbose"}));
    EXPECT_EQ(names(package), (Names{"--dir", "--strip", "--out"}));
    EXPECT_EQ(push.Description(), "Pushes a new version of a package into Vorn");
    EXPECT_EQ(package.Description(), "Package app/bot");
    // The manifest command only groups its subcommands and has no action itself.
    EXPECT_FALSE(manifest.Action());

    // Aliases, and the one default: stripping is on unless turned off.
    for (const auto& [command, alias] :
         std::vector<std::pair<const cli::Command*, std::string>>{{&push, "-f"},
                                                                  {&push, "-a"},
                                                                  {&push, "-h"},
                                                                  {&package, "-d"},
                                                                  {&package, "-s"},
                                                                  {&package, "-o"}})
        EXPECT_NE(command->FindOption(alias), nullptr) << alias;
    // Index 1 is --strip, as the name list above established. The cast yields null if the option
    // is not a bool option, and the assertion catches that before the factory is called.
    auto strip = std::dynamic_pointer_cast<cli::Option<bool>>(package.Options()[1]);
    ASSERT_TRUE(strip && strip->DefaultValueFactory);
    EXPECT_TRUE(strip->DefaultValueFactory());
    // Parsing alone is enough to read the value; the package action is not invoked.
    auto parsed = cli::Parse(*root, {"package"});
    EXPECT_EQ(parsed.GetValue(*strip), true);
    EXPECT_EQ(cli::Parse(*root, {"package", "--strip", "false"}).GetValue(*strip), false);
}

#include "console/VornClientAppVersionExtensions.h"
#include "core/VornAppVersion.h"
#include "platform/apphost/Host.h"

TEST(UseClientVornAppVersion, RegistersTheRecordWithTheConsolesInstance) {
    apphost::HostApplicationBuilder builder(std::vector<std::string>{});
    console::VornClientAppVersionExtensions::UseClientVornAppVersion(
        builder, hosting::VornBuildInformationInfrastructure::Instance());
    auto host = builder.Build();
    auto version = host->Services().GetRequiredService<const core::VornAppVersion>();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->Instance(), "Publish.Console");
    // Asking for the const and the non-const type has to give the same object, so the addresses
    // are compared rather than the contents.
    EXPECT_EQ(version.get(), host->Services().GetRequiredService<core::VornAppVersion>().get());
}
