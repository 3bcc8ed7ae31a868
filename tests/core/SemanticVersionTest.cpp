// Included first on purpose: its major() and minor() macros must not break the message's accessors.
#include <sys/sysmacros.h>

#include "core/SemanticVersion.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane::core {
namespace {

using Version = vorn::SemanticVersion;

// Fills the fields directly and bypasses the text reader, so the order and text tests can use
// values above 2147483647, which the reader refuses. Make(0x80000000u, 0, 0) works, while the text
// "2147483648.0" is listed below as not a version.
Version Make(std::uint32_t major, std::uint32_t minor, std::uint32_t patch) {
    Version v;
    v.set_major(major);
    v.set_minor(minor);
    v.set_patch(patch);
    return v;
}

struct ReadCase {
    std::string text;
    std::string expected;  // empty: not a version
};

class SemanticVersionRead : public testing::TestWithParam<ReadCase> {};

// Sends one text through both entry points, which must agree: Parse answers with a pointer that is
// null on failure, TryParse with a flag and an output pointer.
TEST_P(SemanticVersionRead, ParseAndTryParseAgree) {
    const ReadCase& c = GetParam();
    const auto parsed = SemanticVersion::Parse(c.text);
    // Starts out non-null so that a refused text proves TryParse clears the pointer instead of
    // leaving it as it was.
    auto tried = std::make_unique<Version>();
    const bool ok = SemanticVersion::TryParse(c.text, tried);
    if (c.expected.empty()) {
        // The streamed part runs only when the check fails, that is when parsed is not null, so
        // the dereference never meets a null pointer.
        EXPECT_EQ(parsed, nullptr) << SemanticVersion::ToVersionString(*parsed);
        EXPECT_FALSE(ok);
        EXPECT_EQ(tried, nullptr);
    } else {
        // ASSERT ends the test here on null, before the next line dereferences it.
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(SemanticVersion::ToVersionString(*parsed), c.expected);
        ASSERT_TRUE(ok);
        ASSERT_NE(tried, nullptr);
        EXPECT_EQ(SemanticVersion::ToVersionString(*tried), c.expected);
    }
}

// A missing third part reads as 0. A sign must touch its digits and the value may not be negative,
// so "-0.1" reads as 0.1.0 while "-1.0" fails. Explicit lengths keep the NUL characters that a
// plain literal would end at; NULs may follow white space, but white space after a NUL is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, SemanticVersionRead,
    testing::Values(ReadCase{"1.2", "1.2.0"}, ReadCase{"1.2.3", "1.2.3"}, ReadCase{"1.2.3.4", "1.2.3"},
                    ReadCase{"1 . 2 . 3", "1.2.3"}, ReadCase{" 1. 2 .3 ", "1.2.3"},
                    ReadCase{"+1.02.003", "1.2.3"}, ReadCase{"-0.1", "0.1.0"}, ReadCase{"-000.1", "0.1.0"},
                    ReadCase{"1\t.2\r.3\n", "1.2.3"}, ReadCase{std::string("1.2\0.3\0\0", 8), "1.2.3"},
                    ReadCase{std::string("1.2 \0", 5), "1.2.0"}, ReadCase{"2147483647.0", "2147483647.0.0"},
                    ReadCase{"0.0.2147483647", "0.0.2147483647"}, ReadCase{"0.0", "0.0.0"},
                    // Not versions.
                    ReadCase{"1", ""}, ReadCase{"1.2.3.4.5", ""}, ReadCase{"", ""}, ReadCase{".", ""},
                    ReadCase{"1.2.3.x", ""}, ReadCase{"1..2", ""}, ReadCase{"1.2.", ""}, ReadCase{".1.2", ""},
                    ReadCase{"v1.2", ""}, ReadCase{"1.2.3-beta", ""}, ReadCase{"1.2.3+build", ""},
                    ReadCase{"-1.0", ""}, ReadCase{"2147483648.0", ""},
                    ReadCase{"1.99999999999999999999", ""}, ReadCase{"1. .2", ""}, ReadCase{"+.1", ""},
                    ReadCase{"+-1.2", ""}, ReadCase{"- 1.2", ""}, ReadCase{"1 2.3", ""},
                    ReadCase{std::string("1.2\0 ", 5), ""}, ReadCase{"1.2\u00a0", ""},
                    ReadCase{"\uff11.2", ""}, ReadCase{"0x1.2", ""}, ReadCase{"1,2", ""}));

TEST(SemanticVersionRead, AbsentInputIsNoVersion) {
    EXPECT_EQ(SemanticVersion::Parse(std::nullopt), nullptr);
    auto result = std::make_unique<Version>();
    EXPECT_FALSE(SemanticVersion::TryParse(std::nullopt, result));
    EXPECT_EQ(result, nullptr);
}

// The fourth part must be a valid number even though its value is not kept: 10 is accepted and
// lost, while -1 makes the whole text fail.
TEST(SemanticVersionRead, FourthPartIsCheckedThenDropped) {
    const auto v = SemanticVersion::Parse("7.8.9.10");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->major(), 7u);
    EXPECT_EQ(v->minor(), 8u);
    EXPECT_EQ(v->patch(), 9u);
    // Shows that the dropped 10 was not tucked away in the message as an unknown field.
    EXPECT_TRUE(v->GetReflection()->GetUnknownFields(*v).empty());
    EXPECT_EQ(SemanticVersion::Parse("7.8.9.-1"), nullptr);
}

TEST(SemanticVersionOrder, ComparesMajorMinorPatchAsNumbers) {
    struct Case {
        Version a;
        Version b;
        int expected;
    };
    // Each row breaks a shortcut. Compared as text, 1.10.0 would sort below 1.9.9; compared as
    // signed numbers, 0x80000000 would be negative and sort below 1.
    const std::vector<Case> cases{
        {Make(1, 10, 0), Make(1, 9, 9), 1},
        {Make(2, 0, 0), Make(1, 99, 99), 1},
        {Make(1, 2, 3), Make(1, 2, 3), 0},
        {Make(1, 2, 3), Make(1, 2, 4), -1},
        {Make(0, 0, 0xffffffffu), Make(0, 1, 0), -1},
        {Make(0x80000000u, 0, 0), Make(1, 0, 0), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SemanticVersion::CompareTo(c.a, &c.b), c.expected);
        // Swapping the arguments must give the exact negative, so callers see -1, 0 or 1 in these
        // cases and not just some number of the right sign.
        EXPECT_EQ(SemanticVersion::CompareTo(c.b, &c.a), -c.expected);
        EXPECT_EQ(c.a < c.b, c.expected < 0);
        EXPECT_EQ(c.a > c.b, c.expected > 0);
        EXPECT_EQ(c.a <= c.b, c.expected <= 0);
        EXPECT_EQ(c.a >= c.b, c.expected >= 0);
        EXPECT_EQ(c.a == c.b, c.expected == 0);
        EXPECT_EQ(c.a != c.b, c.expected != 0);
    }
}

// The present version is 0.0.0, the lowest there is, so ranking absent below it shows that absent
// is not treated as zero.
TEST(SemanticVersionOrder, AbsentRanksBelowPresent) {
    const Version present = Make(0, 0, 0);
    const Version* absent = nullptr;
    using M = SemanticVersion::Maybe;
    EXPECT_EQ(SemanticVersion::CompareTo(present, absent), 1);

    EXPECT_TRUE(M(absent) < M(present));
    EXPECT_TRUE(M(absent) <= M(present));
    EXPECT_FALSE(M(absent) > M(present));
    EXPECT_FALSE(M(absent) >= M(present));
    EXPECT_TRUE(M(present) > M(absent));
    EXPECT_TRUE(M(present) >= M(absent));
    EXPECT_FALSE(M(present) == M(absent));
    EXPECT_TRUE(M(present) != M(nullptr));

    // Two absent versions are equal, so the strict operators must be false and the inclusive ones
    // true.
    EXPECT_TRUE(M(absent) == M(nullptr));
    EXPECT_FALSE(M(absent) < M(absent));
    EXPECT_FALSE(M(absent) > M(absent));
    EXPECT_TRUE(M(absent) <= M(absent));
    EXPECT_TRUE(M(absent) >= M(absent));

    const auto parsed = SemanticVersion::Parse("1.2");
    const std::unique_ptr<Version> none;
    // One wrapped side is enough: the right operand is a plain unique_ptr here and a temporary
    // message on the next line.
    EXPECT_TRUE(M(none) < parsed);
    EXPECT_TRUE(M(parsed) == Make(1, 2, 0));
}

TEST(SemanticVersionOrder, UnknownFieldsPlayNoPart) {
    const Version plain = Make(1, 2, 3);
    Version withUnknown = plain;
    // Stores value 5 under field number 99 as an unknown field. The serialized bytes then differ
    // while major, minor and patch stay equal, so comparing bytes would give the wrong answer.
    withUnknown.GetReflection()->MutableUnknownFields(&withUnknown)->AddVarint(99, 5);
    EXPECT_TRUE(plain == withUnknown);
    EXPECT_EQ(SemanticVersion::CompareTo(plain, &withUnknown), 0);
    EXPECT_NE(plain.SerializeAsString(), withUnknown.SerializeAsString());
}

TEST(SemanticVersionText, PrintsPlainDecimalAndZeroEncodesToNothing) {
    EXPECT_EQ(SemanticVersion::ToVersionString(Make(0, 0, 0)), "0.0.0");
    // The largest unsigned 32-bit value must print without a minus sign, and 1000000 without digit
    // grouping.
    EXPECT_EQ(SemanticVersion::ToVersionString(Make(4294967295u, 10, 1000000)), "4294967295.10.1000000");
    EXPECT_EQ(Make(0, 0, 0).ByteSizeLong(), 0u);
}

}  // namespace
}  // namespace kelvane::core
