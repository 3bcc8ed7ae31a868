/*
 * Runs ConsoleHost on a built host with a small command tree and checks the exit code, the
 * commands that ran and the start and stop counts. Arguments select a single command; without
 * them, redirected input is read as a script of one command per line. Actions append to the
 * fixture's list as they run, so its order is the order of execution.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "hosting/ConsoleHost.h"
#include "platform/apphost/Host.h"
#include "platform/cli/ParseResult.h"

using namespace kelvane;

namespace {

// Counts the host's start and stop.
struct Probe : apphost::IHostedService {
    int starts = 0;
    int stops = 0;
    void StartAsync(std::stop_token) override { ++starts; }
    void StopAsync(std::stop_token) override { ++stops; }
};

// A tree whose commands give fixed codes and record what ran.
struct Fixture {
    // Shared with the host's services, so the counters can still be read after the run.
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    std::unique_ptr<apphost::Host> host;
    cli::RootCommand root{"kelvane", "Test tree"};
    std::vector<std::string> ran;

    Fixture() {
        apphost::HostApplicationBuilder builder(std::vector<std::string>{});
        builder.Services().AddSingleton<apphost::IHostedService>(
            std::shared_ptr<apphost::IHostedService>(probe));
        host = builder.Build();
        const std::pair<const char*, int> codes[] = {{"zero", 0}, {"minus", -1}, {"two", 2}, {"café", 0}};
        for (const auto& [name, code] : codes) {
            auto command = std::make_shared<cli::Command>(name);
            auto text = std::make_shared<cli::Option<std::string>>("--text", std::vector<std::string>{}, "");
            command->Add(text);
            // The action keeps the fixture's address, so the fixture must stay in place while the
            // tree is used. Name and code are copied because the loop variables are gone by the
            // time it runs.
            command->SetAction([this, name = std::string(name), code = code, text](const cli::ParseResult& r,
                                                                                   std::stop_token) {
                // Name and option value are joined without a separator: zero with --text "a b"
                // records "zeroa b".
                ran.push_back(name + r.GetValue(*text).value_or(""));
                return code;
            });
            root.Add(command);
        }
        auto fail = std::make_shared<cli::Command>("fail");
        // The explicit int return type is needed: a body that only throws would otherwise deduce
        // void.
        fail->SetAction(
            [](const cli::ParseResult&, std::stop_token) -> int { throw std::runtime_error("boom"); });
        root.Add(fail);
    }

    int Run(const std::vector<std::string>& args, const std::string& script, bool redirected = true) {
        std::istringstream input(script);
        return hosting::ConsoleHost::RunAsync(*host, args, "Banner", root, input, redirected);
    }
};

}  // namespace

TEST(ConsoleHost, ScriptModeRunsLinesUntilACodeAboveZero) {
    struct Case {
        std::string script;
        int exitCode;
        std::vector<std::string> ran;
    };
    // The result is the code of the last command run, so zero then minus gives -1, but minus then
    // zero gives 0. A thrown exception or an unknown command counts as 1 and ends the script, so
    // the final zero in those cases does not run.
    const Case cases[] = {
        {"", 0, {}},
        {"\n  \n# zero\n   #two\n\t\n", 0, {}},
        {"zero\nminus\n", -1, {"zero", "minus"}},
        {"minus\nzero\n", 0, {"minus", "zero"}},
        {"two\nzero\n", 2, {"two"}},
        {"zero\nfail\nzero\n", 1, {"zero"}},
        {"zero\nunknown\nzero\n", 1, {"zero"}},
        {"kelvane zero --text \"a b\"\n", 0, {"zeroa b"}},
        {"  zero --text x  \r\n", 0, {"zerox"}},
        {"cafe\xCC\x81 --text\xC2\xA0\"y\xC2\xA0z\"\n",
         0,
         {"caf\xC3\xA9y\xC2\xA0z"}},                      // form C; a no-break space separates
        {"\xE2\x80\x83zero\xE2\x80\x83\n", 0, {"zero"}},  // Unicode white space at both ends goes
    };
    for (const auto& c : cases) {
        Fixture fixture;
        EXPECT_EQ(fixture.Run({}, c.script), c.exitCode) << c.script;
        EXPECT_EQ(fixture.ran, c.ran) << c.script;
        EXPECT_EQ(fixture.probe->starts, 1);
        EXPECT_EQ(fixture.probe->stops, 1);
    }
}

TEST(ConsoleHost, ArgumentsRunWhateverStandardInputIs) {
    for (bool redirected : {true, false}) {
        Fixture fixture;
        EXPECT_EQ(fixture.Run({"two", "--text", "!"}, "zero\n", redirected), 2);
        EXPECT_EQ(fixture.ran, std::vector<std::string>{"two!"});
    }
    Fixture terminal;
    // The script text is present but must not be read.
    EXPECT_EQ(terminal.Run({}, "zero\n", false), 1);  // no arguments on a terminal: the missing command
    EXPECT_TRUE(terminal.ran.empty());
}

TEST(ConsoleHost, TheHostStopsEvenWhenTheRunFails) {
    struct FailingInput : std::streambuf {
        int_type underflow() override { throw std::runtime_error("input gone"); }
    };
    Fixture fixture;
    FailingInput failing;
    std::istream input(&failing);
    // A stream normally swallows an exception from its buffer and just sets badbit. With this mask
    // it rethrows, so the failure reaches RunAsync.
    input.exceptions(std::ios::badbit);
    EXPECT_THROW(hosting::ConsoleHost::RunAsync(*fixture.host, {}, "Banner", fixture.root, input, true),
                 std::exception);
    EXPECT_EQ(fixture.probe->starts, 1);
    EXPECT_EQ(fixture.probe->stops, 1);
}
