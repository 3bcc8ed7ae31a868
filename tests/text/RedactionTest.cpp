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

// The text with the mark between every two of its characters (UTF-8 sequences kept whole).
std::string Interleaved(const std::string& text, const std::string& mark) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out += mark;
        out += text[i];
    }
    return out;
}

// Each ASCII character in its fullwidth form (U+FF01 to U+FF5E).
std::string Fullwidth(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        const unsigned code = 0xFF00 + c - 0x20;
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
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
        {"zero-width spaces between", "x " + Interleaved(kToken, "\u200b") + " y", "x *** y"},
        {"soft hyphens between", "x " + Interleaved(kToken, "\u00ad") + " y", "x *** y"},
        {"word joiners between", "x " + Interleaved(kToken, "\u2060") + " y", "x *** y"},
        {"byte-order marks between", "x " + Interleaved(kToken, "\ufeff") + " y", "x *** y"},
        {"zero-width joiners between", "x " + Interleaved(kToken, "\u200d") + " y", "x *** y"},
        {"grapheme joiners between", "x " + Interleaved(kToken, "\u034f") + " y", "x *** y"},
        {"bidirectional controls between", "x " + Interleaved(kToken, "\u202e\u202c") + " y", "x *** y"},
        {"tag characters between", "x " + Interleaved(kToken, "\U000E0041") + " y", "x *** y"},
        {"combining marks between", "x " + Interleaved(kToken, "\u0301\u20dd") + " y", "x *** y"},
        {"controls between", "x " + Interleaved(kToken, std::string(1, '\0') + "\x1b\u0085\n") + " y", "x *** y"},
        {"malformed bytes between", "x " + Interleaved(kToken, "\xff\xc3") + " y", "x *** y"},
        {"invisible characters percent-encoded", "x " + Interleaved(kToken, "%E2%80%8B") + " y", "x *** y"},
        {"a UTF-8 sequence half escaped", "x " + Interleaved(kToken, "\xe2%80%8b") + " y", "x *** y"},
        {"fullwidth", "x " + Fullwidth(kToken) + " y", "x *** y"},
        {"fullwidth and invisible", "x " + Interleaved(Fullwidth(kToken.substr(0, 20)), "\u2063") + " y", "x *** y"},
        {"mathematical letters", "x \U0001D403\U0001D40D_\U0001D426-" + kToken.substr(5, 14) + " y", "x *** y"},
        {"pieces apart only by invisible characters merge",
         kToken.substr(0, 16) + "\u200b\u200b" + kToken.substr(40, 20) + ".", "***."},
        {"invisible characters outside the secret stay",
         "\u200bx " + kToken + "\u200b y\u200b", "\u200bx ***\u200b y\u200b"},
        {"15 characters with invisible ones are no piece", Interleaved(kToken.substr(0, 15), "\u200b"),
         Interleaved(kToken.substr(0, 15), "\u200b")},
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
    // A secret of invisible characters alone reads as nothing and hides nothing.
    EXPECT_EQ(RedactSecrets("a\u200bb", {"\u200b"}), "a\u200bb");
    // A secret outside ASCII is read the same way as the text: composed or not, in either case.
    EXPECT_EQ(RedactSecrets("p\u00c4ss, pa\u0308ss", {"\u00e4"}), "p***ss, p***ss");
}

}  // namespace
}  // namespace kelvane::text
