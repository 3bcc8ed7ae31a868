#include <gtest/gtest.h>

#include "TestTree.h"
#include "platform/cli/OptionStyle.h"
#include "platform/cli/Parser.h"

using namespace kelvane::cli;
using kelvane::cli::testing::TestTree;
using Tokens = std::vector<std::string>;

TEST(Parser, ReadsValuesInEveryWrittenForm) {
    TestTree tree;
    // The first = or : after the option name splits off the value, so --file:x=y gives x=y. A
    // value in a token of its own is taken whole, even when it is empty, starts with a slash,
    // contains separators or looks like an option no command knows, such as --bogus.
    const std::pair<Tokens, std::string> fileCases[] = {
        {{"push", "--file", "a.pkg"}, "a.pkg"},
        {{"push", "-f", "a.pkg"}, "a.pkg"},
        {{"push", "--file=a.pkg"}, "a.pkg"},
        {{"push", "--file:a.pkg"}, "a.pkg"},
        {{"push", "-f=a.pkg"}, "a.pkg"},
        {{"push", "-f:a.pkg"}, "a.pkg"},
        {{"push", "-fa.pkg"}, "a.pkg"},
        {{"push", "--file:x=y"}, "x=y"},
        {{"push", "--file", "a:b=c"}, "a:b=c"},
        {{"push", "--file", "/abs/path.pkg"}, "/abs/path.pkg"},
        {{"push", "--file", "--bogus"}, "--bogus"},
        {{"push", "--file", ""}, ""},
        {{"push", "--file="}, ""},
        {{"push", "--file", "-"}, "-"},
    };
    for (const auto& [tokens, expected] : fileCases) {
        auto result = Parse(tree.root, tokens);
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(result.Errors().empty()) << tokens.back() << ": " << result.Errors().front();
        EXPECT_EQ(result.GetValue(*tree.file), expected) << tokens.back();
        // Addresses are compared: the result must refer to the very command object in the tree,
        // not to an equal copy.
        EXPECT_EQ(&result.CommandResult(), tree.push.get());
    }
}

TEST(Parser, BooleanOptionsTakeZeroOrOneValueAndDefaultsApply) {
    TestTree tree;
    struct Case {
        Tokens tokens;
        // Empty means the option was not given; --verbose has no default to fall back on.
        std::optional<bool> verbose;
    };
    // The token after a boolean option becomes its value only if it reads as true or false, in any
    // letter case tried here. In the last case --dir is no such word, so -v stands for true and
    // --dir is parsed as the next option with the value x.
    const Case cases[] = {
        {{"manifest", "verify"}, std::nullopt},
        {{"manifest", "verify", "-v"}, true},
        {{"manifest", "verify", "--verbose"}, true},
        {{"manifest", "verify", "--verbose", "true"}, true},
        {{"manifest", "verify", "--verbose", "False"}, false},
        {{"manifest", "verify", "--verbose:false"}, false},
        {{"manifest", "verify", "-v=false"}, false},
        {{"manifest", "verify", "-vfalse"}, false},
        {{"manifest", "verify", "-v", "--dir", "x"}, true},
    };
    for (const auto& c : cases) {
        auto result = Parse(tree.root, c.tokens);
        EXPECT_TRUE(result.Errors().empty()) << c.tokens.back();
        EXPECT_EQ(result.GetValue(*tree.verbose), c.verbose) << c.tokens.back();
    }
    // The tree gives --strip a default of true, so package alone already yields true and only an
    // explicit false changes it.
    const std::pair<Tokens, bool> stripCases[] = {
        {{"package"}, true},
        {{"package", "--strip"}, true},
        {{"package", "--strip", "true"}, true},
        {{"package", "--strip", "false"}, false},
        {{"package", "-s", "false", "--out", "x.pkg"}, false},
    };
    for (const auto& [tokens, expected] : stripCases) {
        auto result = Parse(tree.root, tokens);
        EXPECT_TRUE(result.Errors().empty());
        EXPECT_EQ(result.GetValue(*tree.strip), expected) << tokens.back();
        EXPECT_EQ(result.GetValue(*tree.dir), std::nullopt);
    }
}

TEST(Parser, HelpFormsAndVersion) {
    TestTree tree;
    for (const char* help : {"--help", "-h", "/h", "-?", "/?"}) {
        // Help is asked for at the root, at a group and at a command with an action. The root and
        // manifest alone would otherwise lack a required command, and help must still be
        // recognised there.
        for (const Tokens& prefix : {Tokens{}, Tokens{"manifest"}, Tokens{"manifest", "verify"}}) {
            auto tokens = prefix;
            tokens.push_back(help);
            auto result = Parse(tree.root, tokens);
            EXPECT_TRUE(result.IsHelpRequested()) << help;
            EXPECT_NE(result.HelpText().find("Usage: kelvane"), std::string::npos);
        }
    }
    // After push, "-h" is its --host; the other forms still ask for help.
    auto host = Parse(tree.root, {"push", "-h", "portal"});
    EXPECT_FALSE(host.IsHelpRequested());
    EXPECT_EQ(host.GetValue(*tree.host), "portal");
    for (const char* help : {"--help", "/h", "-?", "/?"})
        EXPECT_TRUE(Parse(tree.root, {"push", help}).IsHelpRequested());
    // Without a value to take, it asks for help after all.
    EXPECT_TRUE(Parse(tree.root, {"push", "-h"}).IsHelpRequested());
    // Here --file is an option push knows, so it cannot serve as the value of --host, and -h falls
    // back to asking for help.
    EXPECT_TRUE(Parse(tree.root, {"push", "-h", "--file", "x"}).IsHelpRequested());

    auto help = Parse(tree.root, {"push", "--help"});
    EXPECT_NE(help.HelpText().find("push"), std::string::npos);
    for (const char* name : {"--file", "--authToken", "--host", "--help"}) {
        // The second search starts one character after the first hit, so any repeat of the name
        // further down the text is found. This matters for push, where -h belongs to --host while
        // --help must still be listed.
        auto first = help.HelpText().find(name);
        ASSERT_NE(first, std::string::npos) << name;
        EXPECT_EQ(help.HelpText().find(name, first + 1), std::string::npos) << name << " listed twice";
    }

    // The version option belongs to the root; after push the same token is an error.
    EXPECT_TRUE(Parse(tree.root, {"--version"}).IsVersionRequested());
    EXPECT_FALSE(Parse(tree.root, {"push", "--version"}).Errors().empty());
}

TEST(Parser, ErrorsAndSuggestions) {
    TestTree tree;
    struct Case {
        Tokens tokens;
        std::string error;  // a part of the first error
    };
    // A detached maybe is left over as an unknown argument, because --verbose can do without a
    // value, while --verbose=maybe binds the word to the option and fails to convert. In push
    // --file --authToken x the second token is a known option, so --file is left without a value,
    // unlike --bogus in the table of written forms. An option that takes one value may not be
    // given twice.
    const Case cases[] = {
        {{}, "Required command was not provided."},
        {{"manifest"}, "Required command was not provided."},
        {{"pusj"}, "Unrecognized command or argument 'pusj'.\nDid you mean 'push'?"},
        {{"manifest", "verify", "--verbos"}, "Did you mean '--verbose'?"},
        {{"manifest", "verify", "--verbose", "maybe"}, "Unrecognized command or argument 'maybe'."},
        {{"manifest", "verify", "--verbose=maybe"}, "Cannot parse argument 'maybe' for option '--verbose'"},
        {{"push", "--authToken"}, "--authToken"},
        {{"push", "--file", "--authToken", "x"}, "--file"},
        {{"push", "--file", "a", "--file", "b"}, "--file"},
        {{"push", "extra"}, "Unrecognized command or argument 'extra'."},
        {{"--version", "push", "--file", "x"}, "--version option cannot be combined with other arguments."},
        {{"--version", "--help"}, "--version option cannot be combined with other arguments."},
    };
    for (const auto& c : cases) {
        auto result = Parse(tree.root, c.tokens);
        ASSERT_FALSE(result.Errors().empty()) << c.error;
        // Only the first error is searched, so where a line has several faults the expected one
        // must be reported first.
        EXPECT_NE(result.Errors().front().find(c.error), std::string::npos) << result.Errors().front();
        EXPECT_NE(result.HelpText().find("Usage:"), std::string::npos);
    }
    // The result stays at the deepest command reached, so the help describes manifest and not the
    // root.
    auto noCommand = Parse(tree.root, {"manifest"});
    EXPECT_EQ(&noCommand.CommandResult(), tree.manifest.get());
    EXPECT_NE(noCommand.HelpText().find("Usage: kelvane manifest"), std::string::npos);
}

TEST(Parser, EveryParseReadsItsOwnValues) {
    TestTree tree;
    auto first = Parse(tree.root, {"push", "--file", "a.pkg", "-a", "tok"});
    auto second = Parse(tree.root, {"push"});
    // The first result is read after the second parse on the same tree. Values must therefore live
    // in each result: kept in the shared option objects, a.pkg would be lost or would show up in
    // the second result.
    EXPECT_EQ(first.GetValue(*tree.file), "a.pkg");
    EXPECT_EQ(second.GetValue(*tree.file), std::nullopt);
    EXPECT_EQ(second.GetValue(*tree.token), std::nullopt);
    EXPECT_EQ(first.GetValue(*tree.token), "tok");
}

TEST(Parser, CommandLineTextMayNameTheProgramFirst) {
    TestTree tree;
    // The program name may be missing, bare or the last part of a path; in each form push must be
    // found as the command. The quotes keep my app.pkg together as one value.
    for (const char* line : {"push --file \"my app.pkg\"", "kelvane push --file \"my app.pkg\"",
                             "/usr/local/bin/kelvane push --file \"my app.pkg\""}) {
        auto result = ParseCommandLine(tree.root, line);
        EXPECT_TRUE(result.Errors().empty()) << line;
        EXPECT_EQ(result.GetValue(*tree.file), "my app.pkg") << line;
    }
}

TEST(Parser, SuggestDirectiveListsCompletions) {
    TestTree tree;
    // The last word is completed: pu becomes push, and --v becomes --verbose because verify is the
    // command reached. With [suggest:4] the four characters of pack are completed and the x after
    // them plays no part.
    const std::pair<Tokens, Tokens> cases[] = {
        {{"[suggest]", "pu"}, {"push"}},
        {{"[suggest]", "manifest", "verify", "--v"}, {"--verbose"}},
        {{"[suggest:4]", "pack", "x"}, {"package"}},
        {{"[suggest]", "push", "--a"}, {"--authToken"}},
    };
    for (const auto& [tokens, expected] : cases) {
        auto result = Parse(tree.root, tokens);
        // The test must stop here if there is no list, since the next line dereferences the
        // optional.
        ASSERT_TRUE(result.Suggestions().has_value());
        EXPECT_EQ(*result.Suggestions(), expected) << tokens.back();
    }
    // With no word begun, commands and options of the root are offered, including an alias such as
    // -?. The names are only looked up, so their order and further entries do not matter.
    auto all = Parse(tree.root, {"[suggest]"});
    ASSERT_TRUE(all.Suggestions().has_value());
    for (const char* name : {"push", "manifest", "package", "--help", "--version", "-?"})
        EXPECT_NE(std::find(all.Suggestions()->begin(), all.Suggestions()->end(), name),
                  all.Suggestions()->end())
            << name;
}

TEST(Parser, ErrorsMaskSecretValues) {
    TestTree tree;
    // The tree defines neither --password nor -w. Masking goes by these names, whether or not the
    // command reached has such an option.
    tree.root.SetSecretNames({"--password", "-w", "--authToken", "-a"});
    // The name stays readable and only the value is replaced: -ws3cr3t is shown as -w***, and
    // -w:s3cr3t keeps its colon. A value in a token of its own is masked whole because of the name
    // in the token before it.
    const std::pair<Tokens, std::string> cases[] = {
        {{"manifest", "verify", "-a", "s3cr3t"}, "'***'"},
        {{"manifest", "verify", "--authToken=s3cr3t"}, "'--authToken=***'"},
        {{"push", "--password", "s3cr3t"}, "'***'"},
        {{"push", "-ws3cr3t"}, "'-w***'"},
        {{"-w:s3cr3t"}, "'-w:***'"},
        // A secret option typed in another letter case is no option, but still carries a secret.
        {{"push", "--authtoken", "s3cr3t"}, "'***'"},
        {{"push", "--AUTHTOKEN", "s3cr3t"}, "'***'"},
        {{"push", "-A", "s3cr3t"}, "'***'"},
        {{"push", "--AuthToken=s3cr3t"}, "'--AuthToken=***'"},
        {{"push", "-As3cr3t"}, "'-A***'"},
        {{"push", "-W:s3cr3t"}, "'-W:***'"},
        {{"push", "--PASSWORD", "s3cr3t"}, "'***'"},
    };
    for (const auto& [tokens, shown] : cases) {
        auto result = Parse(tree.root, tokens);
        ASSERT_FALSE(result.Errors().empty());
        // All errors are joined before the search, since the name and its value can each raise one
        // and the secret must be in none of them.
        std::string all;
        for (const auto& error : result.Errors()) all += error + "\n";
        EXPECT_EQ(all.find("s3cr3t"), std::string::npos) << all;
        EXPECT_NE(all.find(shown), std::string::npos) << all;
    }
    // Other unknown tokens are shown as typed.
    EXPECT_NE(Parse(tree.root, {"push", "s3cr3t"}).Errors().front().find("'s3cr3t'"), std::string::npos);
}

// What the program knows to be secret by its form is hidden under any name or none, and so is the
// password of a URL, in every error that quotes what was typed.
TEST(Parser, ErrorsMaskSecretsByTheirFormWhateverTheName) {
    TestTree tree;
    tree.root.SetSecretNames({"--authToken", "-a"});
    tree.root.SetSecretForms([](std::string_view text) {
        std::string out(text);
        for (auto at = out.find("SECRET"); at != std::string::npos; at = out.find("SECRET"))
            out.replace(at, 6, "***");
        return out;
    });
    const std::pair<Tokens, std::string> cases[] = {
        {{"push", "--token", "SECRET"}, "'***'"},
        {{"push", "--token=SECRET"}, "'--token=***'"},
        {{"push", "/token:SECRET"}, "'/token:***'"},
        {{"push", "--file", "a.pkg", "SECRET"}, "'***'"},
        {{"manifest", "verify", "--verbose=SECRET"}, "'***'"},
        {{"manifest", "verify", "https://ci:S3cret@host/x"}, "'https://ci:***@host/x'"},
        {{"package", "--strip=https://ci:S3cret@host"}, "'https://ci:***@host'"},
        // Still masked by name, as before.
        {{"manifest", "verify", "-a", "s3cr3t"}, "'***'"},
    };
    for (const auto& [tokens, shown] : cases) {
        auto result = Parse(tree.root, tokens);
        ASSERT_FALSE(result.Errors().empty()) << tokens.back();
        std::string all;
        for (const auto& error : result.Errors()) all += error + "\n";
        for (const char* secret : {"SECRET", "S3cret", "s3cr3t"})
            EXPECT_EQ(all.find(secret), std::string::npos) << all;
        EXPECT_NE(all.find(shown), std::string::npos) << all;
    }
}

// What an error quotes of what was typed stays on its line, whatever controls it holds; the
// suggestions after it keep their own lines.
TEST(Parser, ErrorsShowWhatWasTypedOnItsLine) {
    TestTree tree;
    const std::pair<Tokens, std::string> cases[] = {
        {{"manifest", "verify", "x\nApp Push result: 0"},
         R"(Unrecognized command or argument 'x\nApp Push result: 0'.)"},
        {{"package", "--strip", "\x1b[2K"}, R"(Unrecognized command or argument '\x1b[2K'.)"},
        {{"push", "--fil\r"}, "Unrecognized command or argument '--fil\\r'.\nDid you mean '--file'?"},
    };
    for (const auto& [tokens, shown] : cases) {
        auto result = Parse(tree.root, tokens);
        ASSERT_FALSE(result.Errors().empty()) << tokens.back();
        EXPECT_EQ(result.Errors().front(), shown);
    }
}

// Where the parser takes "/name" options (Windows), it takes each option so, and the value after
// a secret's slash spelling is masked in errors like any other.
TEST(Parser, SlashOptionsWhereTheSystemTakesThem) {
    TestTree tree;
    auto result = Parse(tree.root, {"push", "/file", "a.pkg", "/authToken:T"});
    if (TakesSlashOptions()) {
        EXPECT_TRUE(result.Errors().empty());
        EXPECT_EQ(*result.Tokens(*tree.file), std::vector<std::string>{"a.pkg"});
        EXPECT_EQ(*result.Tokens(*tree.token), std::vector<std::string>{"T"});
    } else {
        EXPECT_FALSE(result.Errors().empty());
        EXPECT_EQ(result.Tokens(*tree.file), nullptr);
    }
}

// An error quotes an argument as the program's own mask shows it, position by position.
TEST(Parser, ErrorsShowArgumentsAsTheProgramMasksThem) {
    TestTree tree;
    tree.root.SetShownArguments([](const std::vector<std::string>& args) {
        auto shown = args;
        for (size_t i = 0; i + 1 < shown.size(); ++i)
            if (args[i] == "--where") shown[i + 1] = "hidden";
        return shown;
    });
    auto result = Parse(tree.root, {"manifest", "verify", "--where", "s3cr3t"});
    std::string all;
    for (const auto& error : result.Errors()) all += error + "\n";
    EXPECT_EQ(all.find("s3cr3t"), std::string::npos) << all;
    EXPECT_NE(all.find("'hidden'"), std::string::npos) << all;
}
