#include "platform/text/Redaction.h"

#include <gtest/gtest.h>

#include "platform/text/Ascii.h"

namespace kelvane::text {
namespace {

const std::string kToken = "DN_m-hEtiBw-x017uu6qo0atLY2PjJwBNA9V5MZ6U9tUFPDTvuAtcTKn89SHQm4M";

std::string Upper(std::string text) {
    for (auto& c : text) c = ToUpperAscii(c);
    return text;
}

// Every character as %XX, hex in the given case.
std::string Encoded(const std::string& text, bool lowerHex) {
    const char* hex = lowerHex ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

TEST(RedactSecrets, HidesTheSecretInAnyFormAndAnyPieceOfIt) {
    const std::vector<std::string> secrets = {kToken};
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"the token", "bad token " + kToken + ".", "bad token ***."},
        {"twice", kToken + "," + kToken, "***,***"},
        {"after the scheme", "got Bearer " + kToken, "got Bearer ***"},
        {"upper case", "x " + Upper(kToken) + " y", "x *** y"},
        {"lower case", "x " + ToLowerAscii(kToken) + " y", "x *** y"},
        {"percent-encoded, upper hex", "x " + Encoded(kToken, false) + " y", "x *** y"},
        {"percent-encoded, lower hex", "x " + Encoded(kToken, true) + " y", "x *** y"},
        {"encoded and plain mixed",
         "x " + kToken.substr(0, 10) + Encoded(kToken.substr(10, 10), true) + kToken.substr(20) + " y",
         "x *** y"},
        {"a 16-character piece", "piece " + kToken.substr(30, 16) + " end", "piece *** end"},
        {"a piece in odd case and encoded", "[" + Encoded(Upper(kToken.substr(5, 16)), false) + "]", "[***]"},
        {"two pieces apart", kToken.substr(0, 16) + " and " + kToken.substr(40, 20), "*** and ***"},
        {"a piece joined to other text", "abc" + kToken.substr(1, 20) + "xyz", "abc***xyz"},
        {"15 characters are no piece", "short " + kToken.substr(0, 15) + ".",
         "short " + kToken.substr(0, 15) + "."},
        {"unrelated text", "no such app (100% sure)", "no such app (100% sure)"},
        {"stray percent signs", "%zz%4%", "%zz%4%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RedactSecrets(c.text, secrets), c.shown);
    }
}

TEST(RedactSecrets, ASecretShorterThanAPieceIsHiddenOnlyWhole) {
    EXPECT_EQ(RedactSecrets("bad s3cr3t, S3CR3T and s3cr", {"s3cr3t"}), "bad ***, *** and s3cr");
    EXPECT_EQ(RedactSecrets("anything", {""}), "anything");
    EXPECT_EQ(RedactSecrets("anything", {}), "anything");
}

}  // namespace
}  // namespace kelvane::text
