/*
 * Runs command lines through Parse and Invoke and checks what the caller sees: the exit code and
 * the text on each of two streams. InvokeLine captures both streams in strings and returns them
 * with the code as one Outcome. The first test covers requests that Invoke answers without a
 * command action; the second gives push an action and follows its return values and exceptions out
 * to the exit code.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "TestTree.h"
#include "platform/apphost/Errors.h"
#include "platform/cli/Invocation.h"
#include "platform/cli/Parser.h"

using namespace kelvane::cli;
using kelvane::cli::testing::TestTree;

namespace {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

Outcome InvokeLine(const RootCommand& root, const std::vector<std::string>& tokens) {
    std::ostringstream out, err;
    InvocationConfiguration configuration;
    // The configuration holds plain pointers, so both streams must live until Invoke has returned.
    configuration.Out = &out;
    configuration.Err = &err;
    int code = Invoke(Parse(root, tokens), configuration);
    return {code, out.str(), err.str()};
}

}  // namespace

TEST(Invoke, HelpVersionAndParseErrors) {
    TestTree tree;
    auto help = InvokeLine(tree.root, {"-?"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Root description"), std::string::npos);
    EXPECT_EQ(help.err, "");

    auto version = InvokeLine(tree.root, {"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "1.2.3\n");

    // A parse error is split over the streams: the message alone goes to err, the help of the
    // command that was reached, here manifest, to out.
    auto error = InvokeLine(tree.root, {"manifest"});
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.err, "Required command was not provided.\n");
    EXPECT_NE(error.out.find("Usage: kelvane manifest"), std::string::npos);

    auto suggestions = InvokeLine(tree.root, {"[suggest]", "ma"});
    EXPECT_EQ(suggestions.code, 0);
    EXPECT_EQ(suggestions.out, "manifest\n");
}

TEST(Invoke, ActionsGetTheirValuesAndErrorsBecomeExitCodeOne) {
    TestTree tree;
    tree.push->SetAction([&](const ParseResult& result, std::stop_token) {
        auto file = result.GetValue(*tree.file);
        if (!file) throw std::logic_error("--file is required but was not provided.");
        if (*file == "cancel") throw OperationCanceledError();
        // The host's waits raise the same cancellation, which must end silently too.
        if (*file == "host-cancel") throw kelvane::apphost::OperationCanceledError();
        // The name x has one character and gives -1, abc gives 3, so Invoke is seen to pass on the
        // action's number unchanged, even a negative one.
        return file->size() == 1 ? -1 : 3;
    });
    EXPECT_EQ(InvokeLine(tree.root, {"push", "--file", "abc"}).code, 3);
    EXPECT_EQ(InvokeLine(tree.root, {"push", "--file", "x"}).code, -1);

    auto thrown = InvokeLine(tree.root, {"push"});
    EXPECT_EQ(thrown.code, 1);
    EXPECT_EQ(thrown.err, "Unhandled exception:\n--file is required but was not provided.\n");
    EXPECT_EQ(thrown.out, "");

    for (const char* file : {"cancel", "host-cancel"}) {
        SCOPED_TRACE(file);
        auto cancelled = InvokeLine(tree.root, {"push", "--file", file});
        EXPECT_EQ(cancelled.code, 1);
        EXPECT_EQ(cancelled.err, "");
    }
}
