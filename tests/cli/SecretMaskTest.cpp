#include "platform/cli/SecretMask.h"

#include <gtest/gtest.h>

using namespace kelvane::cli;

TEST(MaskSecretText, HidesThePasswordOfEveryUrl) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://ciuser:S3cret@host", "https://ciuser:***@host"},
        {"--host=https://u:p@h:8443/path?q=1#f", "--host=https://u:***@h:8443/path?q=1#f"},
        // Read as the URI parser reads it; where it cannot, everything from the start of the
        // authority to the last "@" before a blank is hidden, the user name too.
        {"'https://u:p@ss@host/'", "'https://***@host/'"},
        {"https://ci:Pa55?word@portal.test", "https://***@portal.test"},
        {"https://ci:Pa55/wo#rd@portal.test/x and more", "https://***@portal.test/x and more"},
        {"The portal address 'https://ci:a/b?c#d@h:1' is not", "The portal address 'https://***@h:1' is not"},
        {"https://h/next=https://c:d@i", "https://h/next=https://c:***@i"},
        {"https://a:b@h/x?next=https://c:d@i", "https://a:***@h/x?next=https://c:***@i"},
        {"HTTPS://u:p@h", "HTTPS://u:***@h"},
        // Quotes and a full stop around a URL are not part of it.
        {"argument 'https://ci:S3cret@host'.", "argument 'https://ci:***@host'."},
        {"(\"https://ci:S3cret@host:1/x\"),", "(\"https://ci:***@host:1/x\"),"},
        {"a https://u:x@h1 and http://v:y@h2.", "a https://u:***@h1 and http://v:***@h2."},
        {"https://u:p%40x@h", "https://u:***@h"},
        // Nothing to hide: no password, or an "@" that is not in the authority.
        {"https://ciuser@host", "https://ciuser@host"},
        {"https://u:@host", "https://u:@host"},
        {"https://host:8443/x?mail=a@b", "https://host:8443/x?mail=a@b"},
        {"https://host", "https://host"},
        {"user:pw@host", "user:pw@host"},
        {"://", "://"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(MaskSecretText(text), shown) << text;
}

TEST(MaskSecrets, MasksByNameThenByForm) {
    const std::vector<std::string> names = {"--authToken", "-a"};
    const SecretFormMask mask = [](std::string_view text) {
        return text == "TOKEN" ? std::string("***") : std::string(text);
    };
    const std::vector<std::string> args = {"push", "--authToken",          "not-a-token", "TOKEN",
                                           "-ax",  "--host=https://u:p@h", "--token",     "TOKEN"};
    const std::vector<std::string> shown = {
        "push", "--authToken", "***", "***", "-a***", "--host=https://u:***@h", "--token", "***"};
    EXPECT_EQ(MaskSecrets(args, names, mask), shown);
    // Without a form mask, only names and URLs.
    EXPECT_EQ(MaskSecrets({"TOKEN", "-a", "TOKEN"}, names), (std::vector<std::string>{"TOKEN", "-a", "***"}));
}
