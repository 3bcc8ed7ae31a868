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
        {"a\xC2\xA0"
         "b\xE2\x80\x83"
         "c \"d\xC2\xA0"
         "e\"",
         {"a", "b", "c",
          "d\xC2\xA0"
          "e"}},                                                        // Unicode spaces
        {"caf\xC3\xA9 \xE2\x82\xAC", {"caf\xC3\xA9", "\xE2\x82\xAC"}},  // other letters stay
        {"a\xC0\xA0"
         "b\xE0\x80\xA0"
         "c",
         {"a\xC0\xA0"
          "b\xE0\x80\xA0"
          "c"}},  // a space written overlong is no space
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SplitCommandLine(text), expected) << text;
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
    using kelvane::cli::TrimWhiteSpace;
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  a b  ", "a b"},
        {"\xE2\x80\x83\xC2\xA0x\xC2\xA0y\xE3\x80\x80", "x\xC2\xA0y"},
        {"caf\xC3\xA9\xC2\xA0", "caf\xC3\xA9"},
        {"\xFF", "\xFF"},  // not UTF-8: kept
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(TrimWhiteSpace(text), expected) << text;
}
