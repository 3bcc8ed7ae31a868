/*
 * Runs the program in a terminal and checks what depends on one: when the banner appears, how it
 * wraps to the width, and how a signal ends a command that is still writing. Each test calls one
 * helper that adds the program's path and returns the output, the exit code and the ending signal.
 * The banner is found by its first row, and its height is measured as the distance in lines from
 * there to the description below it.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "Output.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/TerminalRunner.h"

using namespace kelvane::testing;

namespace {

TerminalResult Kelvane(std::vector<std::string> args, const TerminalOptions& options = {}) {
    args.insert(args.begin(), KelvanePath());
    return RunInTerminal(args, options);
}

const char* const Description = "Publish console for Vorn Plugkit packages.";

}  // namespace

TEST(Terminal, NoArgumentsShowsTheBannerThenTheMissingCommand) {
    auto result = Kelvane({});
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    auto echo = LineIndex(result.out, "args: ");
    auto banner = LineIndex(result.out, BannerFirstRow());
    auto description = LineIndex(result.out, Description);
    // A byte offset, unlike the line indexes above, so it is compared further down with another
    // byte offset and not with banner.
    auto usage = result.out.find("Usage: kelvane");
    ASSERT_NE(echo, std::string::npos) << result.out;
    // Must stop here on failure: npos + 6 wraps round to 5, which would make the next check
    // meaningless.
    ASSERT_NE(banner, std::string::npos) << result.out;
    EXPECT_EQ(description, banner + 6);  // right under the six rows of block letters
    EXPECT_LT(echo, banner);
    EXPECT_NE(usage, std::string::npos);
    EXPECT_LT(result.out.find(BannerFirstRow()), usage);
    EXPECT_EQ(result.err, "Required command was not provided.\n");
}

TEST(Terminal, HelpFormsAndTheBanner) {
    struct Case {
        std::vector<std::string> args;
        bool banner;
        int exitCode;
        std::string usage;
    };
    // Forms with a dash print help without the banner, and forms with a slash print both, though
    // all of them exit with 0. An empty usage means that the text is not looked for.
    const Case cases[] = {
        {{"--help"}, false, 0, "Usage: kelvane [OPTIONS]"},
        {{"-h"}, false, 0, "Usage: kelvane [OPTIONS]"},
        {{"-?"}, false, 0, "Usage: kelvane [OPTIONS]"},
        {{"/h"}, true, 0, "Usage: kelvane [OPTIONS]"},
        {{"/?"}, true, 0, "Usage: kelvane [OPTIONS]"},
        {{"manifest", "verify", "-?"}, false, 0, "Usage: kelvane manifest verify"},
        {{"manifest", "/?"}, true, 0, "Usage: kelvane manifest"},
        {{"push", "--help"}, false, 0, "Usage: kelvane push"},
        {{"--HELP"}, true, 1, "Usage: kelvane [OPTIONS]"},  // not a help form: a parse error
        // After push "-h" is the host, yet it still counts as a help request for the banner.
        {{"push", "--file", "app.pkg", "-h", "portal"}, false, 1, ""},
    };
    for (const auto& c : cases) {
        auto result = Kelvane(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args.back() << "\n" << result.out << result.err;
        EXPECT_EQ(result.out.find(BannerFirstRow()) != std::string::npos, c.banner) << c.args.back() << "\n"
                                                                                    << result.out;
        // Searching for an empty string always succeeds, so that case would prove nothing here;
        // the run after the loop checks that no usage is shown.
        if (!c.usage.empty()) {
            EXPECT_NE(result.out.find(c.usage), std::string::npos) << result.out;
        }
    }
    // The error comes from push itself and concerns the missing token, which shows that "-h
    // portal" was taken as an option with its value and not as a request for help.
    auto host = Kelvane({"push", "--file", "app.pkg", "-h", "portal"});
    EXPECT_EQ(host.out.find("Usage:"), std::string::npos);
    EXPECT_EQ(host.err, "Must supply either a developer token for authentication.\n");
}

TEST(Terminal, BannerWrapsToTheTerminalWidth) {
    TerminalOptions narrow;
    narrow.columns = 60;
    auto result = Kelvane({"/?"}, narrow);
    EXPECT_EQ(result.exitCode, 0);
    auto lines = Lines(result.out);
    // The first row as it appears at 60 columns, written out in full.
    auto first = LineIndex(result.out, R"(__     __                 ____  _             _    _ _)");
    ASSERT_NE(first, std::string::npos) << result.out;
    // The second bound keeps a short output from being read past its end; the check after the loop
    // still fails in that case.
    for (size_t i = first; i < first + 18 && i < lines.size(); ++i)
        EXPECT_LE(lines[i].size(), 60u) << lines[i];
    // The banner takes 18 lines here, three times the six it takes in the first test.
    EXPECT_EQ(LineIndex(result.out, Description), first + 18);
}

TEST(Terminal, InterruptOrTerminationDuringACommand) {
    // A manifest whose verbose JSON is far more than the terminal holds: while the test reads
    // nothing, the command blocks writing it, and the signal arrives during the command.
    TempDir temp;
    std::string deploy;
    // Puts a comma before each entry but the first. An entry is 34 bytes with its quotes, so 40000
    // of them and their commas make about 1.4 MB.
    for (int i = 0; i < 40000; ++i)
        deploy += (i ? "," : "") + std::string("\"server/lib/some-rather-long-name\"");
    temp.Write("vorn-manifest.json", R"({"id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e","version":"1.0.0",)"
                                     R"("package":{"server":{"launch":"m.js","deploy":[)" +
                                         deploy + "]}}}");
    // The expected code is 128 plus the signal number, as shells report it: SIGINT is 2 and gives
    // 130, SIGTERM is 15 and gives 143. Because a shell shows the same number for a killed
    // process, the test also checks that no signal ended the program.
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [signal, expected] : cases) {
        TerminalOptions options;
        options.signalNumber = signal;
        options.signalAfterOutput = "Manifest file is valid\n";  // the command runs
        options.pauseAfterSignalMs = 2800;                       // past the 2-second grace
        auto result = Kelvane({"manifest", "verify", "--verbose", "--dir", temp.Path().string()}, options);
        EXPECT_EQ(result.signal, 0) << "ended by the signal itself, not by the watcher";
        EXPECT_EQ(result.exitCode, expected) << result.err;
        EXPECT_TRUE(HasLine(result.out, "Manifest file is valid"));
    }
}
