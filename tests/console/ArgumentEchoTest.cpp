#include "console/ArgumentEcho.h"

#include <gtest/gtest.h>

#include <tuple>

#include "platform/cli/OptionStyle.h"

namespace kelvane::console {
namespace {

const std::string kToken = "DN_m-hEtiBw-x017uu6qo0atLY2PjJwBNA9V5MZ6U9tUFPDTvuAtcTKn89SHQm4M";

TEST(MaskDeveloperTokens, HidesEveryWellFormedTokenWhereverItStands) {
    const std::pair<std::string, std::string> cases[] = {
        {kToken, "***"},
        {"--token=" + kToken, "--token=***"},
        {"/authToken:" + kToken, "/authToken:***"},
        {"'" + kToken + "'.", "'***'."},
        {kToken + "\n", "***\n"},  // a line end read from a secret file
        {"https://host/?token=" + kToken + "&x=1", "https://host/?token=***&x=1"},
        {kToken + " " + kToken, "*** ***"},
        // No well-formed token: shown as it is.
        {kToken.substr(0, 42), kToken.substr(0, 42)},  // too short to hold 32 bytes
        {"manifest-verify-for-app", "manifest-verify-for-app"},
        {"/home/ci/app/vorn-manifest.json", "/home/ci/app/vorn-manifest.json"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(MaskDeveloperTokens(text), shown) << text;
}

TEST(ArgumentEcho, HidesTokensUnderAnyNameAndUrlPasswords) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"push", "--token", kToken}, "args: push --token ***"},
        {{"push", "--authToken", "--", kToken}, "args: push --authToken *** ***"},
        {{"push", "--host", "https://ciuser:S3cret@host"}, "args: push --host https://ciuser:***@host"},
        {{"push", "--host=https://u:p@h"}, "args: push --host=https://u:***@h"},
        // Masked by name as before, whatever the value looks like.
        {{"push", "-A", "not-a-token"}, "args: push -A ***"},
        {{"push", "-anot-a-token"}, "args: push -a***"},
    };
    for (const auto& [args, echo] : cases) EXPECT_EQ(ArgumentEcho(args), echo);
}

// The value of --host is the portal's address, with or without a scheme: its password is hidden as
// the URI parser reads it, and where the parser cannot read it, up to the last "@".
TEST(ArgumentEcho, HidesThePasswordOfTheHostAsTheAddressIsRead) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"push", "--host", "bob:S3cretPw@127.0.0.1:1"}, "args: push --host bob:***@127.0.0.1:1"},
        {{"push", "-h", "bob:S3cretPw@host"}, "args: push -h bob:***@host"},
        {{"push", "--host=bob:S3cretPw@host"}, "args: push --host=bob:***@host"},
        {{"push", "--HOST:bob:S3cretPw@host"}, "args: push --HOST:bob:***@host"},
        {{"push", "-hbob:S3cretPw@host"}, "args: push -hbob:***@host"},
        {{"push", "--host", "https://ci:Pa55?word@portal.test"}, "args: push --host https://***@portal.test"},
        {{"push", "--host", "ci:Pa55/wo#rd@portal.test"}, "args: push --host ***@portal.test"},
        // Nothing to hide.
        {{"push", "--host", "portal.test:8443"}, "args: push --host portal.test:8443"},
        {{"push", "--host", "bob@portal.test"}, "args: push --host bob@portal.test"},
        {{"push", "--file", "bob:S3cretPw@host"}, "args: push --file bob:S3cretPw@host"},
    };
    for (const auto& [args, echo] : cases) EXPECT_EQ(ArgumentEcho(args), echo);
}

// Where the parser takes "/name" options (Windows), those spellings carry secrets as well.
TEST(ArgumentEcho, HidesTheValueOfEverySpellingOfASecretOption) {
    // Not a well-formed token, nor does it hold one: only its name hides it.
    const std::string stray = kToken.substr(0, 30) + "+" + kToken.substr(30);
    const bool slash = cli::TakesSlashOptions();
    const std::tuple<std::vector<std::string>, std::string, std::string> cases[] = {
        {{"push", "/authToken", stray}, "args: push /authToken ***", "args: push /authToken " + stray},
        {{"push", "/authToken:" + stray}, "args: push /authToken:***", "args: push /authToken:" + stray},
        {{"push", "/a", stray}, "args: push /a ***", "args: push /a " + stray},
        {{"push", "/a:" + stray}, "args: push /a:***", "args: push /a:" + stray},
        {{"push", "/host", "bob:S3cretPw@h"},
         "args: push /host bob:***@h",
         "args: push /host bob:S3cretPw@h"},
        {{"push", "/host:bob:S3cretPw@h"}, "args: push /host:bob:***@h", "args: push /host:bob:S3cretPw@h"},
        // The other spellings, on every system.
        {{"push", "--authToken", stray}, "args: push --authToken ***", "args: push --authToken ***"},
        {{"push", "-a" + stray}, "args: push -a***", "args: push -a***"},
    };
    for (const auto& [args, withSlash, withoutSlash] : cases)
        EXPECT_EQ(ArgumentEcho(args), slash ? withSlash : withoutSlash);
}

// Every argument stays on the echo's one line: no control character of it reaches the output.
TEST(ArgumentEcho, ShowsEachArgumentOnItsOneLine) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"push", "--file", "x\nApp Push result: 0"}, R"(args: push --file x\nApp Push result: 0)"},
        {{"--dir", "a\r\x1b[2Kb\t", "\x7f"}, R"(args: --dir a\r\x1b[2Kb\t \x7f)"},
        {{"--file", "https://u:p@h\n"}, R"(args: --file https://u:***@h\n)"},
        {{"--authToken", "x\ny"}, "args: --authToken ***"},
    };
    for (const auto& [args, echo] : cases) EXPECT_EQ(ArgumentEcho(args), echo);
}

}  // namespace
}  // namespace kelvane::console
