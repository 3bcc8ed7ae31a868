/*
 * Checks how client tokens are parsed from base64url text and compared. A table feeds strings to
 * ClientToken::Parse and expects either no token or one that keeps its text and exposes two
 * identifiers taken from its first 32 decoded bytes. A second test shows that equality rests on
 * the whole text, not on those identifiers.
 */
#include <optional>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "console/ClientToken.h"

namespace kelvane::console {
namespace {

using core::VornGuid;

// Base64url of the bytes 00 01 02 ... 1f (32 bytes) and of 00 ... 2f (48 bytes).
const std::string k32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
const std::string k48 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v";
// Bytes fill each identifier from the most significant end: 00 to 0f make the leading one, 10 to
// 1f the trailing one.
const VornGuid kLeading(0x0001020304050607ull, 0x08090A0B0C0D0E0Full);
const VornGuid kTrailing(0x1011121314151617ull, 0x18191A1B1C1D1E1Full);

TEST(ClientToken, ParseTable) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<VornGuid> leading;  // absent: no token
        VornGuid trailing;
    };
    // A valid text carries at least 32 bytes in at most 512 characters. 42 characters hold 252
    // bits, so 31 bytes and too few; 43 hold 258, enough for 32. 514 characters would decode, so
    // only the upper limit refuses them, while 45 leave a single character over after groups of
    // four, which no byte count produces.
    const Case cases[] = {
        {"15 characters", std::string(15, 'A'), std::nullopt, {}},
        {"16 characters, 12 bytes", std::string(16, 'A'), std::nullopt, {}},
        {"42 characters, 31 bytes", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg", std::nullopt, {}},
        {"43 characters, 32 bytes", k32, kLeading, kTrailing},
        {"48 bytes: identifiers from the first 32", k48, kLeading, kTrailing},
        {"dash and underscore", "-__7__v_-__7__v_-__7__v_-__7__v_-__7__v_-_8",
         VornGuid(0xFBFFFBFFFBFFFBFFull, 0xFBFFFBFFFBFFFBFFull),
         VornGuid(0xFBFFFBFFFBFFFBFFull, 0xFBFFFBFFFBFFFBFFull)},
        {"512 characters", std::string(512, 'A'), VornGuid(), VornGuid()},
        {"513 characters", std::string(513, 'A'), std::nullopt, {}},
        {"514 characters that would decode", std::string(514, 'A'), std::nullopt, {}},
        {"padding", k32 + "=", std::nullopt, {}},
        {"plus", "+" + k32.substr(1), std::nullopt, {}},
        {"slash", k32.substr(0, 20) + "/" + k32.substr(21), std::nullopt, {}},
        {"blank", k32.substr(0, 20) + " " + k32.substr(21), std::nullopt, {}},
        {"trailing newline", k32 + "\n", std::nullopt, {}},
        {"non-ASCII", k32.substr(0, 41) + "\xC3\xA9", std::nullopt, {}},
        {"length no byte count gives", k32 + "AA", std::nullopt, {}},
        {"empty", "", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto token = ClientToken::Parse(c.text);
        // Fatal on mismatch, so past the next line both the token and c.leading are known to hold
        // values.
        ASSERT_EQ(token.has_value(), c.leading.has_value());
        if (!token) continue;
        EXPECT_EQ(token->Raw(), c.text);
        EXPECT_EQ(token->ToString(), c.text);
        EXPECT_EQ(token->LeadingGuid(), *c.leading);
        EXPECT_EQ(token->TrailingGuid(), c.trailing);
    }
}

TEST(ClientToken, EqualityAndHashFollowTextAndIdentifiers) {
    const auto a = ClientToken::Parse(k48);
    const auto b = ClientToken::Parse(std::string(k48));
    const auto shorter = ClientToken::Parse(k32);
    ASSERT_TRUE(a && b && shorter);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
    // Same identifiers, different text.
    EXPECT_EQ(a->LeadingGuid(), shorter->LeadingGuid());
    EXPECT_FALSE(*a == *shorter);

    // The two tokens parsed from k48 collapse into one entry, while the k32 token stays separate
    // despite its equal identifiers, giving 2.
    std::unordered_set<ClientToken> set{*a, *b, *shorter};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace kelvane::console
