/*
 * Checks how an application version record prints, compares and hashes, and how the number inside
 * it is built, printed and parsed. The record's members may be absent, which prints as nothing but
 * still counts in comparisons. The same holds for the number: its third and fourth parts may be
 * unset, and unset differs from zero.
 */
#include "core/Errors.h"
#include "core/VornAppVersion.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvane::core {
namespace {

// Leaves branch and commit absent. Callers vary only the version, and passing std::nullopt makes
// that absent too.
VornAppVersion Sample(std::optional<VersionNumber> version = VersionNumber(1, 2, 3)) {
    return VornAppVersion("u", "n", version, "i", "e", std::nullopt, std::nullopt, "s");
}

TEST(VornAppVersion, TextLeavesAbsentMembersEmpty) {
    EXPECT_EQ(
        Sample().ToString(),
        "VornAppVersion { UserAgent = u, Name = n, Version = 1.2.3, Instance = i, RuntimeEnvironment = e, "
        "Branch = , Commit = , ServiceName = s }");
    // With nothing printed for the last member, the space after "=" meets the space before the
    // brace, hence the two spaces at the end.
    EXPECT_EQ(
        fmt::format("{}", VornAppVersion(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt)),
        "VornAppVersion { UserAgent = , Name = , Version = , Instance = , RuntimeEnvironment = , Branch = , "
        "Commit = , ServiceName =  }");
}

TEST(VornAppVersion, EqualOnlyWhenEveryMemberIs) {
    const VornAppVersion a = Sample();
    EXPECT_EQ(a, Sample());
    // Only equal hashes for equal values are checked; unequal values are allowed to collide.
    EXPECT_EQ(a.Hash(), Sample().Hash());

    const std::vector<VornAppVersion> different{
        VornAppVersion("U", "n", VersionNumber(1, 2, 3), "i", "e", std::nullopt, std::nullopt, "s"),
        VornAppVersion("u", "n", VersionNumber(1, 2, 3), "i", "e", "", std::nullopt,
                       "s"),  // empty is not absent
        VornAppVersion("u", "n", VersionNumber(1, 2, 3), "i", "e", std::nullopt, "c", "s"),
        VornAppVersion("u", "n", VersionNumber(1, 2, 3), "i", "E", std::nullopt, std::nullopt, "s"),
        Sample(VersionNumber(1, 2, 3, 0)),
        Sample(std::nullopt),
    };
    for (const VornAppVersion& other : different) {
        EXPECT_NE(a, other) << other.ToString();
    }
}

TEST(VersionNumber, PrintsTheSetParts) {
    EXPECT_EQ(VersionNumber(1, 2).ToString(), "1.2");
    EXPECT_EQ(VersionNumber(1, 2, 3).ToString(), "1.2.3");
    EXPECT_EQ(VersionNumber(1, 2, 3, 4).ToString(), "1.2.3.4");
    EXPECT_NE(VersionNumber(1, 2), VersionNumber(1, 2, 0));
    EXPECT_NE(Sample(VersionNumber(1, 2)), Sample(VersionNumber(1, 2, 0)));
}

TEST(VersionNumber, RefusesNegativeParts) {
    try {
        // The constructor itself must raise, so the line after it runs only when the check is
        // missing. The third part is reported under the name "build".
        VersionNumber(1, 2, -1);
        ADD_FAILURE() << "no error";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), "build");
    }
    EXPECT_THROW(VersionNumber(-1, 0), ArgumentError);
}

TEST(VersionNumber, TryParseTakesTwoToFourPlainNumbers) {
    struct Case {
        std::string text;
        std::optional<VersionNumber> expected;
    };
    // Stricter than the semantic version reader: no white space, no sign, and nothing is dropped,
    // so a fourth part is kept. 2147483647 is the largest part accepted and 2147483648 fails.
    const std::vector<Case> cases{
        {"1.2", VersionNumber(1, 2)},
        {"0.0.7", VersionNumber(0, 0, 7)},
        {"10.20.30.2147483647", VersionNumber(10, 20, 30, 2147483647)},
        {"1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.", std::nullopt},
        {"1.-2", std::nullopt},
        {"1.2147483648", std::nullopt},
        {"main", std::nullopt},
        {"v1.2", std::nullopt},
        {"1. 2", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionNumber::TryParse(c.text), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace kelvane::core
