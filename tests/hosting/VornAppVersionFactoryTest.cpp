/*
 * Checks how the application's version record is put together from the host environment, the build
 * information and the entry module, including the fallbacks when one of them has no usable value.
 * Further tests cover the rejected application names, the module data of the running test program
 * and the capitalization helper that shapes the instance name.
 */
#include "hosting/VornAppVersionFactory.h"

#include "core/Errors.h"
#include "hosting/VornCapitalization.h"

#include <gtest/gtest.h>

namespace kelvane::hosting {
namespace {

// Varies only the values that affect the choice of version; commit, branch and the rest stay fixed
// so the tests can compare them directly.
VornBuildInformation Info(std::optional<std::string> refName, bool ciBuild,
                          std::optional<std::string> describe = "abc1234") {
    return VornBuildInformation("Kelvane", "0123456789abcdef0123456789abcdef01234567",
                                "2024-03-05T06:08:09+01:00", std::move(describe), "main", std::move(refName),
                                std::nullopt, std::nullopt, 0, 0, 0, ciBuild, nullptr);
}

TEST(VornAppVersionFactoryTest, BuildsTheRecordFromEnvironmentBuildAndModule) {
    struct Case {
        const char* name;
        std::string applicationName;
        std::optional<std::string> refName;
        bool ciBuild;
        VornModuleInfo module;
        std::string expectedName, expectedVersion, expectedUserAgent, expectedServiceName;
    };
    const VornModuleInfo module2000{"kelvane", core::VersionNumber(2, 0, 0, 0)};
    const VornModuleInfo noModule{std::nullopt, std::nullopt};
    // The version comes from the reference name if that parses, else from the module, else it is
    // 0.0. The user agent follows it in a CI build, but takes the describe text outside CI or when
    // no version was found. So 1.4.2 outside CI keeps version 1.4.2 yet gives the agent
    // "/abc1234".
    const std::vector<Case> cases = {
        {"version from the reference name", "VornApp.Sample.Console", "1.4.2", true, module2000,
         "VornApp.Sample.Console", "1.4.2", "VornApp.Sample.Console/1.4.2", "Sample.Console"},
        {"branch name: module version", "VornApp.Sample.Console", "main", true, module2000,
         "VornApp.Sample.Console", "2.0.0.0", "VornApp.Sample.Console/2.0.0.0", "Sample.Console"},
        {"not a CI build: describe text", "VornApp.Sample.Console", "1.4.2", false, module2000,
         "VornApp.Sample.Console", "1.4.2", "VornApp.Sample.Console/abc1234", "Sample.Console"},
        {"leading v is no version", "App", "v1.4.2", true, module2000, "App", "2.0.0.0", "App/2.0.0.0",
         "App"},
        {"no version anywhere", "App", "main", true, noModule, "App", "0.0", "App/abc1234", "App"},
        {"prefix is case-sensitive", "vornapp.Tool", "main", true, module2000, "vornapp.Tool", "2.0.0.0",
         "vornapp.Tool/2.0.0.0", "vornapp.Tool"},
        {"blank application name: module name", " \t", "main", true, module2000, "kelvane", "2.0.0.0",
         "kelvane/2.0.0.0", "kelvane"},
        {"nothing named: Unknown", "", "main", true, noModule, "Unknown", "0.0", "Unknown/abc1234",
         "Unknown"},
    };
    for (const auto& c : cases) {
        apphost::HostEnvironment environment(c.applicationName, "Staging", "/");
        auto version = VornAppVersionFactory::CreateVornAppVersion(environment, "publish.Console",
                                                                   Info(c.refName, c.ciBuild), c.module);
        EXPECT_EQ(version.Name(), c.expectedName) << c.name;
        // ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(version.Version().has_value()) << c.name;
        EXPECT_EQ(version.Version()->ToString(), c.expectedVersion) << c.name;
        EXPECT_EQ(version.UserAgent(), c.expectedUserAgent) << c.name;
        // The service name is the name without a leading "VornApp.", matched by exact case:
        // "vornapp.Tool" stays whole.
        EXPECT_EQ(version.ServiceName(), c.expectedServiceName) << c.name;
        // The instance comes from the second argument, "publish.Console", with its first letter
        // raised.
        EXPECT_EQ(version.Instance(), "Publish.Console") << c.name;
        EXPECT_EQ(version.RuntimeEnvironment(), "Staging") << c.name;
        EXPECT_EQ(version.Branch(), "main") << c.name;
        EXPECT_EQ(version.Commit(), "0123456789abcdef0123456789abcdef01234567") << c.name;
    }
}

TEST(VornAppVersionFactoryTest, AnApplicationNameOfOnlyThePrefixFails) {
    // Once the prefix is removed, nothing or only blanks would remain as the service name. The
    // message keeps the full name, trailing blanks included.
    for (std::string name : {"VornApp.", "VornApp.  "}) {
        apphost::HostEnvironment environment(name, "Production", "/");
        try {
            VornAppVersionFactory::CreateVornAppVersion(environment, "x", Info("main", true),
                                                        VornModuleInfo{"k", core::VersionNumber(1, 0)});
            // Without this, a call that throws nothing would let the test pass.
            ADD_FAILURE() << name;
        } catch (const core::InvalidStateError& e) {
            EXPECT_EQ(e.what(), "Invalid application name " + name);
        }
    }
}

TEST(VornAppVersionFactoryTest, TheEntryModuleIsTheExecutableWithTheStampedVersion) {
    auto module = VornModuleInfo::EntryModule();
    // This is the name of the test executable itself, so renaming that target breaks the test.
    EXPECT_EQ(module.Name, "hosting_tests");
    ASSERT_TRUE(module.Version.has_value());
    EXPECT_EQ(module.Version->ToString(), std::string(StampedProgramVersion()));
}

TEST(VornCapitalizationTest, UpperCasesOnlyTheFirstUnit) {
    struct Case {
        std::optional<std::string_view> input;
        std::string expected;
    };
    // The two-byte é becomes É, but ß stays, as its full upper case is two letters. The four-byte
    // character stays too: UTF-16 needs two units for it, and the first alone has no upper case.
    // Bytes that are not valid UTF-8 pass through unchanged, and an absent value gives an empty
    // string.
    for (const auto& c :
         {Case{"publish.Console", "Publish.Console"}, Case{"Publish.Console", "Publish.Console"},
          Case{"x", "X"}, Case{"\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9"}, Case{"1abc", "1abc"},
          Case{"\xc3\x9f", "\xc3\x9f"}, Case{"\xf0\x90\x90\xa8x", "\xf0\x90\x90\xa8x"}, Case{"", ""},
          Case{std::nullopt, ""}, Case{"\xff\xfe", "\xff\xfe"}})
        EXPECT_EQ(VornCapitalization::ToFirstUpper(c.input), c.expected) << c.input.value_or("(absent)");
}

}  // namespace
}  // namespace kelvane::hosting
