#include <gtest/gtest.h>

#include "platform/cli/CommandLineStringSplitter.h"

using kelvane::cli::SplitCommandLine;
using Tokens = std::vector<std::string>;

TEST(SplitCommandLine, WhiteSpaceSeparatesExceptBetweenQuotes) {
    const std::pair<std::string, Tokens> cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"push --file a.pkg", {"push", "--file", "a.pkg"}},
        {"  push \t  --file   a.pkg  ", {"push", "--file", "a.pkg"}},
        {"push --file \"my app.pkg\"", {"push", "--file", "my app.pkg"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"--dir=\"x y\"", {"--dir=x y"}},
        {"\"\" x", {"", "x"}},
        {"\"unclosed quote here", {"unclosed quote here"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SplitCommandLine(text), expected) << text;
}
