#include "hosting/VornBuildInformation.h"

#include "core/Errors.h"
#include "platform/apphost/ServiceProvider.h"
#include "platform/os/ProgramDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace kelvane::hosting {
namespace {

std::string CommandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

VornBuildInformation Record(std::optional<std::string> commitTime, std::string refName = "main") {
    return VornBuildInformation("Kelvane", "0123456789abcdef0123456789abcdef01234567", std::move(commitTime),
                                "0123456", "main", std::move(refName),
                                "0123456789abcdef0123456789abcdef01234567", "Build", 9876543210, 2, 12, true,
                                nullptr);
}

TEST(VornBuildInformationTest, ABuildInAGitCheckoutStampsItsCommitIntoTheBinary) {
    std::string source = KELVANE_SOURCE_DIR;
    std::string top = CommandOutput("git -C '" + source + "' rev-parse --show-toplevel 2>/dev/null");
    if (top.empty()) GTEST_SKIP() << "the sources are not a git checkout";
    std::string head = CommandOutput("git -C '" + source + "' rev-parse HEAD");
    const auto& info = *VornBuildInformationInfrastructure::Instance();
    ASSERT_TRUE(info.CommitHash().has_value());
    EXPECT_EQ(*info.CommitHash(), head);
    EXPECT_EQ(info.CommitHash()->size(), 40u);
    EXPECT_EQ(info.Describe(), CommandOutput("git -C '" + source + "' describe --always --abbrev=7 HEAD"));
    EXPECT_TRUE(info.CommitDateTimeOffset().has_value()) << info.CommitDateTimeString().value_or("(none)");
    EXPECT_EQ(info.GitWorkspace(), nullptr);

    std::ifstream self(os::ProgramPath(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find(head), std::string::npos);
}

TEST(VornBuildInformationTest, TheCollectionHoldsSharedProtosInfrastructureAndIsRegistered) {
    const auto& all = *VornInfrastructureBuildInformation::Instance();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], *VornBuildInformationShared::Instance());
    EXPECT_EQ(all[1], *VornBuildInformationProtos::Instance());
    EXPECT_EQ(all[2], *VornBuildInformationInfrastructure::Instance());
    EXPECT_EQ(VornInfrastructureBuildInformation::Instance(), VornInfrastructureBuildInformation::Instance());

    apphost::ServiceCollection services;
    VornInformationRegistration::AddServerVornBuildInformation(services);
    VornInformationRegistration::AddServerVornBuildInformation(services);
    EXPECT_EQ(services.Descriptors().size(), 4u);
    auto provider = services.BuildServiceProvider();
    EXPECT_EQ(provider->GetRequiredService<const VornBuildInformation>(),
              VornBuildInformationInfrastructure::Instance());
    EXPECT_EQ(provider->GetRequiredService<const VornBuildInformationCollection>(),
              VornInfrastructureBuildInformation::Instance());
}

TEST(VornBuildInformationTest, EqualityComparesTheStoredTextsAndTheInstant) {
    auto a = Record("2024-03-05T06:08:09+01:00");
    EXPECT_EQ(a, Record("2024-03-05T06:08:09+01:00"));
    EXPECT_EQ(a.Hash(), Record("2024-03-05T06:08:09+01:00").Hash());
    // The same instant written another way is still another record.
    EXPECT_NE(a, Record("2024-03-05T05:08:09Z"));
    EXPECT_NE(a, Record("2024-03-05T06:08:09+01:00", "v1"));
    EXPECT_NE(a, Record(std::nullopt));
    auto workspace = std::make_shared<const VornBuildInformation>(Record(std::nullopt));
    VornBuildInformation withWorkspace(
        "Kelvane", "0123456789abcdef0123456789abcdef01234567", "2024-03-05T06:08:09+01:00", "0123456", "main",
        "main", "0123456789abcdef0123456789abcdef01234567", "Build", 9876543210, 2, 12, true, workspace);
    EXPECT_NE(a, withWorkspace);
}

TEST(VornBuildInformationTest, TextFormListsEveryMemberInOrder) {
    EXPECT_EQ(
        Record("2024-03-05T06:08:09+01:00").ToString(),
        "VornBuildInformation { Name = Kelvane, CommitHash = 0123456789abcdef0123456789abcdef01234567, "
        "CommitDateTimeString = 2024-03-05T06:08:09+01:00, Describe = 0123456, Branch = main, "
        "GitHubRefName = main, GitHubSha = 0123456789abcdef0123456789abcdef01234567, GitHubWorkflow = Build, "
        "GitRunId = 9876543210, GitRunAttempt = 2, GitRunNumber = 12, GitHubBuild = True, GitWorkspace = , "
        "CommitDateTimeOffset = 03/05/2024 06:08:09 +01:00 }");
    VornBuildInformation empty;
    EXPECT_EQ(
        empty.ToString(),
        "VornBuildInformation { Name = , CommitHash = , CommitDateTimeString = , Describe = , Branch = , "
        "GitHubRefName = , GitHubSha = , GitHubWorkflow = , GitRunId = 0, GitRunAttempt = 0, GitRunNumber = "
        "0, "
        "GitHubBuild = False, GitWorkspace = , CommitDateTimeOffset =  }");
}

TEST(VornBuildInformationTest, CommitTimesParseWithOrWithoutOffset) {
    using namespace std::chrono;
    struct Case {
        const char* text;
        bool parses;
        sys_seconds utc;
        int offsetMinutes;
    };
    const std::vector<Case> cases = {
        {"2024-03-05T06:08:09+01:00", true, sys_days(year(2024) / 3 / 5) + 5h + 8min + 9s, 60},
        {"2024-03-05T06:08:09-0230", true, sys_days(year(2024) / 3 / 5) + 8h + 38min + 9s, -150},
        {"2024-03-05T06:08:09Z", true, sys_days(year(2024) / 3 / 5) + 6h + 8min + 9s, 0},
        {"2024-03-05 06:08+00:00", true, sys_days(year(2024) / 3 / 5) + 6h + 8min, 0},
        {"2024-02-30T00:00:00Z", false, {}, 0},
        {"2024-03-05T24:00:00Z", false, {}, 0},
        {"yesterday", false, {}, 0},
        {"", false, {}, 0},
        {"2024-03-05T06:08:09+01:00 trailing", false, {}, 0},
    };
    for (const auto& c : cases) {
        auto parsed = ParseDateTimeOffset(c.text);
        ASSERT_EQ(parsed.has_value(), c.parses) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(floor<seconds>(parsed->Utc), c.utc) << c.text;
        EXPECT_EQ(parsed->Offset, minutes(c.offsetMinutes)) << c.text;
    }
    auto local = ParseDateTimeOffset("2024-03-05T06:08:09.5");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->Utc + local->Offset, sys_days(year(2024) / 3 / 5) + 6h + 8min + 9s + 500ms);
    EXPECT_THROW(ParseDateTimeOffset("0001-01-01T00:00:00+01:00"), core::ArgumentError);
    EXPECT_FALSE(Record("not a date").CommitDateTimeOffset().has_value());
}

}  // namespace
}  // namespace kelvane::hosting
