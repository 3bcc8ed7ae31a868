#include <gtest/gtest.h>

#include "Output.h"
#include "support/ProcessRunner.h"

using namespace kelvane::testing;

namespace {

// Takes the arguments by value because it changes them: {"--version"} becomes {KelvanePath(),
// "--version"} before the run.
ProcessResult Kelvane(std::vector<std::string> args, const ProcessOptions& options = {}) {
    args.insert(args.begin(), KelvanePath());
    return RunProcess(args, options);
}

}  // namespace

TEST(Startup, AnnouncesItselfInOrder) {
    auto result = Kelvane({"--version"});
    auto lines = Lines(result.out);
    // An ASSERT, since the indexing below would read past the end of a shorter output.
    ASSERT_GE(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[0], "Adding console logger provider for Vorn Plugkit Publish Console...");
    EXPECT_EQ(lines[1], "CI App Publishing CLI");
    EXPECT_EQ(lines[2], "args: --version");
}

TEST(Startup, VersionAndHelpGiveZero) {
    auto version = Kelvane({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(HasLine(version.out, KELVANE_VERSION)) << version.out;
    EXPECT_EQ(version.err, "");

    // With standard output redirected there is no banner, whatever the help form.
    for (const char* help : {"--help", "/?", "/h"}) {
        auto result = Kelvane({help});
        EXPECT_EQ(result.exitCode, 0) << help;
        EXPECT_NE(result.out.find("Publish console for Vorn Plugkit packages."), std::string::npos) << help;
        EXPECT_NE(result.out.find("Usage: kelvane"), std::string::npos) << help;
        // The searched text is how the first banner row begins, so finding it would mean the
        // banner was printed.
        EXPECT_EQ(result.out.find("__     __"), std::string::npos) << help;
        EXPECT_EQ(result.err, "");
    }
}

TEST(Startup, ArgumentEchoMasksSecrets) {
    struct Case {
        std::vector<std::string> args;
        // The whole third output line, with its "args: " prefix.
        std::string echo;
    };
    // The separator stays and only the value turns into ***, whether it follows as its own
    // argument, after "=" or ":", or glued to the short name. The argument after a secret option
    // is its value even if it looks like an option: in "--password --password x" the second one is
    // masked and x is shown, and in "-a -a -a" the third starts afresh with no value to mask.
    // Names must match in full, so "--authTokenX" is left alone.
    const Case cases[] = {
        {{"push", "--authToken", "s3cr3t"}, "args: push --authToken ***"},
        {{"push", "-a", "s3cr3t"}, "args: push -a ***"},
        {{"push", "--authToken=s3cr3t"}, "args: push --authToken=***"},
        {{"push", "--authToken:s3cr3t"}, "args: push --authToken:***"},
        {{"push", "-as3cr3t"}, "args: push -a***"},
        {{"push", "-a=s3cr3t"}, "args: push -a=***"},
        {{"push", "-a:s3cr3t"}, "args: push -a:***"},
        {{"--password", "s3cr3t"}, "args: --password ***"},
        {{"--password=s3cr3t"}, "args: --password=***"},
        {{"-w", "s3cr3t"}, "args: -w ***"},
        {{"-ws3cr3t"}, "args: -w***"},
        {{"-w:s3cr3t"}, "args: -w:***"},
        {{"push", "--file", "x.pkg", "-a"}, "args: push --file x.pkg -a"},
        {{"--password", "--password", "x"}, "args: --password *** x"},
        {{"-a", "-a", "-a"}, "args: -a *** -a"},
        {{"manifest", "verify", "--dir", "my app"}, "args: manifest verify --dir my app"},
        {{"--authTokenX", "--passwordless"}, "args: --authTokenX --passwordless"},
        // Any letter case: the name is shown as typed, its value masked.
        {{"push", "--authtoken", "s3cr3t"}, "args: push --authtoken ***"},
        {{"push", "--AUTHTOKEN", "s3cr3t"}, "args: push --AUTHTOKEN ***"},
        {{"push", "-A", "s3cr3t"}, "args: push -A ***"},
        {{"push", "--AuthToken=s3cr3t"}, "args: push --AuthToken=***"},
        {{"push", "-As3cr3t"}, "args: push -A***"},
        {{"push", "-A:s3cr3t"}, "args: push -A:***"},
        {{"--Password", "s3cr3t"}, "args: --Password ***"},
        {{"-W", "s3cr3t"}, "args: -W ***"},
    };
    for (const auto& c : cases) {
        // The exit code is not checked: some of these command lines, such as push without --file,
        // cannot succeed.
        auto result = Kelvane(c.args);
        auto lines = Lines(result.out);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], c.echo);
    }
    // A secret never shows, wherever it was written.
    for (const auto& args : {std::vector<std::string>{"push", "-a", "s3cr3t"},
                             {"push", "--authToken=s3cr3t"},
                             {"push", "-as3cr3t"},
                             {"push", "--file", "a.pkg", "-a:s3cr3t"},
                             // Nor where no option takes it: parse errors mask it as the echo does.
                             {"manifest", "verify", "-a", "s3cr3t"},
                             {"manifest", "verify", "--authToken:s3cr3t"},
                             {"push", "--password", "s3cr3t"},
                             {"package", "-ws3cr3t"},
                             {"-w", "s3cr3t"},
                             {"push", "--authtoken", "s3cr3t"},
                             {"push", "--AUTHTOKEN=s3cr3t"},
                             {"push", "-A", "s3cr3t"}}) {
        // Both streams are searched as a whole, not just the echo line, because a parse error can
        // quote the argument it rejects, as it does for 'pusj' in the next test.
        auto result = Kelvane(args);
        EXPECT_EQ(result.out.find("s3cr3t"), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find("s3cr3t"), std::string::npos) << result.err;
    }
}

TEST(Startup, ParseErrorsGoToStandardErrorWithHelpOnStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string usage;
    };
    // The usage line belongs to the command reached before the error: "manifest" alone shows the
    // help of manifest, while the misspelt "pusj" reaches no command and gets the root help. The
    // --version conflict also shows the root help, although "manifest verify" follows it.
    const Case cases[] = {
        {{"manifest"}, "Required command was not provided.", "Usage: kelvane manifest"},
        {{"pusj"}, "Unrecognized command or argument 'pusj'.\nDid you mean 'push'?\n", "Usage: kelvane"},
        {{"push", "--authToken"},
         "Required argument missing for option: '--authToken'.",
         "Usage: kelvane push"},
        {{"manifest", "verify", "--verbose=maybe"},
         "Cannot parse argument 'maybe'",
         "Usage: kelvane manifest verify"},
        {{"--version", "manifest", "verify"},
         "--version option cannot be combined with other arguments.",
         "Usage: kelvane"},
    };
    for (const auto& c : cases) {
        auto result = Kelvane(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.error;
        // A search, not an equality, so a case may give just part of the message. The 'pusj' case
        // spans two lines and so also fixes the suggestion right below the error.
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_NE(result.out.find(c.usage), std::string::npos) << result.out;
    }
}

TEST(Startup, ErrorEscapingAnActionGivesOne) {
    // The arguments parse, as --authToken has its value; the error arises later because push also
    // needs --file.
    auto result = Kelvane({"push", "--authToken", "tok"});
    EXPECT_EQ(result.exitCode, 1);
    // Compares all of standard error, so one extra line there fails the test.
    EXPECT_EQ(result.err, "Unhandled exception:\n--file is required but was not provided.\n");
    EXPECT_EQ(result.out.find("not built yet"), std::string::npos);
}

TEST(Startup, ArgumentsRunEvenWhenStandardInputIsRedirected) {
    // The lines on standard input are not run: the arguments are.
    ProcessOptions options;
    // Names a folder unlike the one in the arguments, so the output tells which of the two
    // commands ran.
    options.input = "manifest verify --dir /nonexistent\n";
    auto result = Kelvane(
        {"manifest", "verify", "--dir", std::string(KELVANE_SOURCE_DIR) + "/examples/hello-app"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_TRUE(HasLine(result.out, "Manifest file is valid"));
    EXPECT_EQ(result.out.find("nonexistent"), std::string::npos);
}

TEST(Startup, SuggestDirectiveListsCompletions) {
    // The last word, "--", is the one to complete, so the expected entries are the long options of
    // "manifest verify".
    auto result = Kelvane({"[suggest]", "manifest", "verify", "--"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(HasLines(result.out, {"--dir", "--help", "--verbose"})) << result.out;
    EXPECT_EQ(result.err, "");
}
