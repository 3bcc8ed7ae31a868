#include "console/ArgumentEcho.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvane::console
