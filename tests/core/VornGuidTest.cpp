/*
 * Checks the 128-bit identifier in its forms: hyphenated text, 22-character compact text, sixteen
 * bytes and a GUID record. Parsing is tested with tables of accepted and refused texts, and output
 * with one known value and then with round trips over extreme and freshly minted values. Order and
 * hash are checked against the two unsigned halves. The last tests exercise the base64url routines
 * by themselves, with lengths and buffer sizes that an identifier does not need.
 */
#include "core/Errors.h"
#include "core/VornBase64Url.h"
#include "core/VornGuid.h"
#include "core/VornGuidKinds.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace kelvane::core {
namespace {

// The sixteen bytes are all different, so swapped halves or a wrong byte order changes each form.
// The compact text also contains both "-" and "_", the two characters in which base64url differs
// from plain base64.
constexpr VornGuidValue Sample{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
constexpr const char* SampleText = "01234567-89ab-cdef-fedc-ba9876543210";
constexpr const char* SampleCompact = "ASNFZ4mrze_-3LqYdlQyEA";
constexpr VornGuidValue AllOnes{~0ULL, ~0ULL};

struct AcceptCase {
    std::string text;
    VornGuidValue expected;
};

class TryParseAccepts : public testing::TestWithParam<AcceptCase> {};

TEST_P(TryParseAccepts, GivesTheValueForEveryIdentifierType) {
    const AcceptCase& c = GetParam();
    // Preset to something other than zero, so the all-zero texts prove that the parser writes its
    // result.
    VornGuidValue value{1, 1};
    ASSERT_TRUE(VornGuidInternals::TryParse(c.text, value)) << c.text;
    EXPECT_EQ(value, c.expected);

    AppGuid app;
    ASSERT_TRUE(VornGuid::TryParse(c.text, app));
    EXPECT_EQ(app.GetValue(), c.expected);
    EXPECT_EQ(VornGuid::Parse(c.text).GetValue(), c.expected);
}

// A matching pair of braces or parentheses and surrounding white space, Unicode spaces included,
// are taken off before the digits are read. In the last text, 21 underscores give 126 one-bits and
// "w" adds the final two.
INSTANTIATE_TEST_SUITE_P(
    Texts, TryParseAccepts,
    testing::Values(
        AcceptCase{SampleText, Sample}, AcceptCase{"01234567-89AB-CDEF-FEDC-BA9876543210", Sample},
        AcceptCase{"01234567-89aB-cDeF-FeDc-bA9876543210", Sample},
        AcceptCase{"{01234567-89ab-cdef-fedc-ba9876543210}", Sample},
        AcceptCase{"(01234567-89ab-cdef-fedc-ba9876543210)", Sample},
        AcceptCase{" \t\r\n01234567-89ab-cdef-fedc-ba9876543210\v\f ", Sample},
        // U+00A0, U+3000, U+1680, U+2028, U+205F and U+0085 around the text
        AcceptCase{"\u00a0\u300001234567-89ab-cdef-fedc-ba9876543210\u1680\u2028", Sample},
        AcceptCase{"\u205f{01234567-89ab-cdef-fedc-ba9876543210}\u0085", Sample},
        AcceptCase{SampleCompact, Sample}, AcceptCase{"\u2000 ASNFZ4mrze_-3LqYdlQyEA\u200a\t", Sample},
        AcceptCase{"00000000-0000-0000-0000-000000000000", {}},
        AcceptCase{"{00000000-0000-0000-0000-000000000000}", {}},
        AcceptCase{"(00000000-0000-0000-0000-000000000000)", {}}, AcceptCase{"AAAAAAAAAAAAAAAAAAAAAA", {}},
        AcceptCase{"ffffffff-ffff-ffff-ffff-ffffffffffff", AllOnes},
        AcceptCase{"_____________________w", AllOnes}));

class TryParseRejects : public testing::TestWithParam<std::string> {};

TEST_P(TryParseRejects, GivesFalseAndTheEmptyValue) {
    const std::string& text = GetParam();
    // Non-zero beforehand, so the checks below show that a failed parse clears the output and does
    // not just leave it alone.
    VornGuidValue value{1, 1};
    EXPECT_FALSE(VornGuidInternals::TryParse(text, value)) << text;
    EXPECT_EQ(value, VornGuidValue{});

    ChannelGuid channel(5, 5);
    EXPECT_FALSE(VornGuid::TryParse(text, channel));
    EXPECT_TRUE(channel.IsEmpty());
    EXPECT_THROW(VornGuid::Parse<ChannelGuid>(text), ArgumentError);
}

// Many of these have a length that would otherwise fit: "{" with 35 more characters makes 36, two
// extra digits make 38 like a bracketed text, and the text ending in "==" has 22. "+1234567" and
// "0x234567" are forms that general number parsers take. 128 bits fill 21 characters and two bits
// of the last, whose four low bits must be zero; "B" sets one of them.
INSTANTIATE_TEST_SUITE_P(
    Texts, TryParseRejects,
    testing::Values("", "   ", "\u3000\t", "x", "01234567-89ab-cdef-fedc-ba98765432100",  // 37 characters
                    "{01234567-89ab-cdef-fedc-ba9876543210)", "(01234567-89ab-cdef-fedc-ba9876543210}",
                    "[01234567-89ab-cdef-fedc-ba9876543210]", "0001234567-89ab-cdef-fedc-ba9876543210",
                    "{1234567-89ab-cdef-fedc-ba98765432101", "{01234567-89ab-cdef-fedc-ba987654321",
                    "012345678-9ab-cdef-fedc-ba9876543210", "01234567-89abc-def-fedc-ba9876543210",
                    "01234567-89ab-cdef-fedcb-a9876543210", "01234567_89ab_cdef_fedc_ba9876543210",
                    "01234567-89ab-cdef-fedc-ba98765432 0", "0123456g-89ab-cdef-fedc-ba9876543210",
                    "+1234567-89ab-cdef-fedc-ba9876543210", "01234567-+9ab-cdef-fedc-ba9876543210",
                    "0x234567-89ab-cdef-fedc-ba9876543210", "01234567-89ab-cdef-fedc-ba987654321\u00e9",
                    "0123456789abcdeffedcba9876543210",            // 32 digits, no hyphens
                    "01234567-89ab-cdef-fedc-ba98\u00a076543210",  // white space inside is kept
                    "ASNFZ4mrze_-3LqYdlQyEB",  // unused bits set: last character not A, Q, g or w
                    "ASNFZ4mrze_-3LqYdlQyEA==", "ASNFZ4mrze_-3LqYdlQy==", "ASNFZ4mrze+-3LqYdlQyEA",
                    "ASNFZ4mrze_/3LqYdlQyEA", "ASNFZ4mrze_-3LqY lQyEA", "ASNFZ4mrze_-3LqYdlQyE"));

TEST(VornGuidParse, RaisesWithTheTextAsGiven) {
    struct Case {
        std::string input;
        std::string message;
    };
    // The message quotes the input untrimmed, although the parser ignores outer white space: " x "
    // appears with both its spaces.
    for (const Case& c : std::vector<Case>{
             {"x", "Invalid format: x"}, {" x ", "Invalid format:  x "}, {"", "Invalid format: "}}) {
        try {
            (void)VornGuid::Parse<AppGuid>(c.input);
            ADD_FAILURE() << "no error for '" << c.input << "'";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.ParamName(), "input");
            EXPECT_EQ(std::string(e.what()), c.message + " (Parameter 'input')");
        }
    }
    // The same outer white space does no harm when the text inside is valid.
    EXPECT_EQ(AppGuid::Parse(std::string(" ") + SampleText + "\n").GetValue(), Sample);
}

TEST(VornGuidParse, AbsentTextIsRejected) {
    UserGuid user(1, 2);
    EXPECT_FALSE(VornGuid::TryParse(std::nullopt, user));
    EXPECT_TRUE(user.IsEmpty());
}

TEST(VornGuidText, KnownValueInEveryForm) {
    const VornGuid id(Sample.High64, Sample.Low64);
    EXPECT_EQ(id.ToString(), SampleText);
    // Only a missing format gives the hyphenated text; a format that is present, even an empty
    // one, gives the compact text here.
    EXPECT_EQ(id.ToString(std::nullopt), SampleText);
    EXPECT_EQ(id.ToString(""), SampleCompact);
    EXPECT_EQ(id.ToString("D"), SampleCompact);
    EXPECT_EQ(fmt::format("[{}]", id), std::string("[") + SampleText + "]");
    EXPECT_EQ(fmt::format("{:c}", id), SampleCompact);

    // The high half comes first and each half starts with its most significant byte, so the bytes
    // read in the same order as the text.
    const std::array<std::uint8_t, 16> bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                             0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    EXPECT_EQ(id.ToBytes(), bytes);

    const GuidRecord guid = id.ToGuid();
    // The first three fields are numbers taken from the high half, so they hold the same value on
    // machines of either byte order. Data4 is the low half as plain bytes.
    EXPECT_EQ(guid.Data1, 0x01234567u);
    EXPECT_EQ(guid.Data2, 0x89abu);
    EXPECT_EQ(guid.Data3, 0xcdefu);
    EXPECT_EQ(guid.Data4, (std::array<std::uint8_t, 8>{0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10}));
    EXPECT_EQ(guid.ToString(), SampleText);
}

TEST(VornGuidText, EmptyValue) {
    const VornGuid empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.ToString(), "00000000-0000-0000-0000-000000000000");
    // "A" stands for six zero bits, so zero becomes 22 of them.
    EXPECT_EQ(empty.ToString(""), "AAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(empty.ToBytes(), (std::array<std::uint8_t, 16>{}));
    EXPECT_EQ(empty.GetHashCode(), 0);
}

TEST(VornGuidText, RoundTripsThroughEveryForm) {
    // These put single bits and bytes at the ends of the halves, where a lost leading zero, a sign
    // extension or swapped halves would show.
    std::vector<VornGuidValue> values{{},
                                      Sample,
                                      AllOnes,
                                      {0x8000000000000000ULL, 1},
                                      {1, 0x8000000000000000ULL},
                                      {0, 0xff},
                                      {0xff00000000000000ULL, 0}};
    for (int i = 0; i < 50; ++i) {
        values.push_back(AppGuid::New().GetValue());
    }
    for (const VornGuidValue& value : values) {
        const CommunityGuid id(value);
        const std::string canonical = id.ToString();
        const std::string compact = id.ToString("");
        // Both lengths are asserted because compact.back() below needs text that is not empty.
        ASSERT_EQ(canonical.size(), 36u);
        ASSERT_EQ(compact.size(), 22u);
        // The last character carries two data bits above four zero bits, so its value is 0, 16, 32
        // or 48, which are these four letters.
        EXPECT_NE(std::string_view("AQgw").find(compact.back()), std::string_view::npos) << compact;
        EXPECT_EQ(CommunityGuid::Parse(canonical), id) << canonical;
        EXPECT_EQ(CommunityGuid::Parse(compact), id) << compact;
        EXPECT_EQ(CommunityGuid::Parse("{" + canonical + "}"), id);
        std::string upper = canonical;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
        // Digits are read in either case but always written in lower case.
        EXPECT_EQ(CommunityGuid::Parse(upper).ToString(), canonical);
        EXPECT_EQ(CommunityGuid::FromBytes(id.ToBytes()), id);
        EXPECT_EQ(CommunityGuid::FromGuid(id.ToGuid()), id);
        EXPECT_EQ(id.ToGuid().ToString(), canonical);
    }
}

TEST(VornGuidBytes, WrongLengthsRaise) {
    const VornGuid id(Sample.High64, Sample.Low64);
    // An empty buffer and one byte to each side of the required 16.
    for (const std::size_t length : {0u, 15u, 17u}) {
        std::vector<std::uint8_t> buffer(length, 0xAA);
        try {
            id.ToBytes(buffer);
            ADD_FAILURE() << "no error for " << length << " bytes";
        } catch (const ArgumentError& e) {
            EXPECT_STREQ(e.what(), "VornGuids are 16 bytes.");
            // Without a parameter name, what() is the bare message, with no "(Parameter ...)"
            // after it.
            EXPECT_FALSE(e.ParamName().has_value());
        }
        // The 0xAA filling must survive, which shows that the length is checked before a byte is
        // written.
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(length, 0xAA));
        try {
            (void)VornGuid::FromBytes(buffer);
            ADD_FAILURE() << "no error for " << length << " bytes";
        } catch (const ArgumentError& e) {
            EXPECT_STREQ(e.what(), "VornGuids are 16 bytes long. This one is not.");
        }
    }
}

TEST(VornGuidOrder, IsTheUnsignedOrderOfTheHalves) {
    struct Case {
        VornGuidValue a;
        VornGuidValue b;
        int expected;
    };
    const std::vector<Case> cases{
        {{0x8000000000000000ULL, 0}, {1, ~0ULL}, 1},  // top bit of the high half set
        {{1, 0x8000000000000000ULL}, {1, 1}, 1},      // equal high halves, top bit of the low half set
        {{0, ~0ULL}, {1, 0}, -1},
        {{~0ULL, ~0ULL}, {~0ULL, ~0ULL - 1}, 1},
        {Sample, Sample, 0},
        {{}, {0, 1}, -1},
    };
    for (const Case& c : cases) {
        const AppGuid a(c.a), b(c.b);
        EXPECT_EQ(a.CompareTo(b), c.expected);
        EXPECT_EQ(b.CompareTo(a), -c.expected);
        // The comparison operators refuse to mix kinds; this function is the way to compare a
        // typed value with an untyped one.
        EXPECT_EQ(VornGuidInternals::CompareToGuid(a, VornGuid(c.b)), c.expected);
        EXPECT_EQ((a <=> b) < 0, c.expected < 0);
        EXPECT_EQ(a == b, c.expected == 0);
        // The same order as the bytes and as the canonical texts.
        EXPECT_EQ(a.ToBytes() < b.ToBytes(), c.expected < 0);
        EXPECT_EQ(a.ToString() < b.ToString(), c.expected < 0);
    }
}

TEST(VornGuidHash, IsTheLowThirtyTwoBitsOfTheLowHalf) {
    // The low 32 bits are all ones, which is -1 as a signed number; the 0x12345678 above them
    // plays no part.
    EXPECT_EQ(VornGuid(7, 0x12345678ffffffffULL).GetHashCode(), -1);
    EXPECT_EQ(VornGuid(1, 0xffffffff00000005ULL).GetHashCode(),
              VornGuid(2, 0x0000000000000005ULL).GetHashCode());
    EXPECT_EQ(AppGuid(0, 0x7fffffff).GetHashCode(), 0x7fffffff);

    // AppGuid(1, 2) and AppGuid(3, 2) have the same hash code, 2, so equality must keep them apart
    // while the repeated value is dropped.
    std::unordered_set<AppGuid> set{AppGuid(1, 2), AppGuid(1, 2), AppGuid(3, 2)};
    EXPECT_EQ(set.size(), 2u);
}

// The room is the size of the destination in bytes, and may exceed what the text needs. The
// expected bytes are compared only for accepted texts.
struct Base64Case {
    std::string chars;
    std::size_t room;
    bool accepted;
    std::vector<std::uint8_t> bytes;
};

class Base64UrlDecode : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64UrlDecode, DecodesOnlyCompleteUnpaddedTexts) {
    const Base64Case& c = GetParam();
    std::vector<std::uint8_t> destination(c.room, 0);
    // Preset to 99 so that the empty text, which is accepted, must set the count to 0.
    std::size_t written = 99;
    ASSERT_EQ(VornBase64Url::TrySafeDecodeBase64UrlChars(c.chars, destination, written), c.accepted)
        << c.chars;
    if (c.accepted) {
        ASSERT_EQ(written, c.bytes.size());
        // Only the first written bytes are compared, as the destination may be longer than the
        // result.
        EXPECT_EQ(
            std::vector<std::uint8_t>(destination.begin(), destination.begin() + static_cast<long>(written)),
            c.bytes);
    }
}

// "-_8" stands for 62, 63 and 60, or 111110 111111 111100 in binary: the bytes 0xfb and 0xff, then
// two unused zero bits. "AB" fails because its second character sets one of four unused bits. One
// or five characters leave six bits over, too few for a byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64UrlDecode,
    testing::Values(Base64Case{"", 4, true, {}}, Base64Case{"AAAA", 4, true, {0, 0, 0}},
                    Base64Case{"-_8", 4, true, {0xfb, 0xff}}, Base64Case{"_w", 4, true, {0xff}},
                    Base64Case{"AQID", 3, true, {1, 2, 3}}, Base64Case{"AQIDBA", 4, true, {1, 2, 3, 4}},
                    Base64Case{"AQIDBA", 3, false, {}},  // one byte too few
                    Base64Case{"A", 4, false, {}},
                    Base64Case{"AAAAA", 8, false, {}},  // no byte count has these lengths
                    Base64Case{"AB", 4, false, {}}, Base64Case{"AAB", 4, false, {}},     // unused bits set
                    Base64Case{"AA==", 4, false, {}}, Base64Case{"AAA=", 4, false, {}},  // padding
                    Base64Case{"AA AA", 8, false, {}}, Base64Case{"AAAA\n", 8, false, {}},
                    Base64Case{"+/AA", 4, false, {}}, Base64Case{"AA%A", 4, false, {}},
                    Base64Case{"AA\u00e9", 4, false, {}}));

TEST(Base64UrlEncode, RoundTripsEveryLength) {
    std::vector<std::uint8_t> bytes;
    // The array grows by one byte per round, so lengths 0 to 39 pass through each remainder modulo
    // three, where the tail of the text differs. The longest needs 52 characters and fits the 64.
    for (int length = 0; length < 40; ++length) {
        std::array<char, 64> chars{};
        std::size_t charCount = 0;
        ASSERT_TRUE(VornBase64Url::TryEncodeBase64Url(bytes, chars, charCount));
        // Sized exactly to the data, so the decoder has to manage without spare room.
        std::vector<std::uint8_t> back(bytes.size(), 0);
        std::size_t written = 0;
        ASSERT_TRUE(VornBase64Url::TrySafeDecodeBase64UrlChars(std::string_view(chars.data(), charCount),
                                                               back, written));
        EXPECT_EQ(back, bytes);
        // Gives 11, 48, 85 and so on; the cast keeps the low eight bits, so 270 in the eighth
        // round becomes 14.
        bytes.push_back(static_cast<std::uint8_t>(length * 37 + 11));
    }
    std::array<char, 3> tooSmall{};
    std::size_t charCount = 0;
    // Three bytes need four characters, one more than there is room for.
    EXPECT_FALSE(VornBase64Url::TryEncodeBase64Url(std::vector<std::uint8_t>{1, 2, 3}, tooSmall, charCount));
}

}  // namespace
}  // namespace kelvane::core
