#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ProcessRunner.h"
#include "support/TempDir.h"

namespace {

using namespace kelvane::testing;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kApp = std::string(KELVANE_SOURCE_DIR) + "/examples/hello-app";

// A "Resilience" setting that does not convert or breaks a rule stops the program before any command
// runs: the report on standard error, exit code 1.
TEST(ResilienceSettings, ABadSettingStopsTheStartWithItsMessage) {
    const std::string retryRange =
        "MaxRetryAttempts: The field VornHttpHandlersOptions.Default.Retry.MaxRetryAttempts must be between "
        "1 "
        "and 2147483647.";
    struct Case {
        const char* what;
        std::string appsettings;  // in the working directory, when not empty
        std::map<std::string, std::string> env;
        std::string message;
    };
    // Two broken rules are reported together, joined by "; ". The timeout "30" must fail the
    // range, not the conversion, so it cannot mean 30 seconds, which would lie between 10 ms and
    // one day. In the last case the file's 4 is valid, so only the environment's 0 can cause the
    // failure.
    const Case cases[] = {
        {"settings file",
         R"({"Resilience": {"Default": {"Retry": {"MaxRetryAttempts": 0}}}})",
         {},
         retryRange},
        {"environment variable", "", {{"Resilience__Default__Retry__MaxRetryAttempts", "0"}}, retryRange},
        {"two rules in two sets",
         R"({"Resilience": {"Default": {"Retry": {"MaxRetryAttempts": 0}},
                            "VornHttp": {"AttemptTimeout": {"Timeout": "30"}}}})",
         {},
         retryRange +
             "; Timeout: The field VornHttpHandlersOptions.VornHttp.AttemptTimeout.Timeout must be between "
             "00:00:00.0100000 and 1.00:00:00."},
        {"no conversion",
         "",
         {{"Resilience__Default__Retry__UseJitter", "yes"}},
         "Failed to convert configuration value 'yes' at 'Resilience:Default:Retry:UseJitter' to type "
         "'Boolean'."},
        {"the environment wins over the file",
         R"({"Resilience": {"Default": {"Retry": {"MaxRetryAttempts": 4}}}})",
         {{"Resilience__Default__Retry__MaxRetryAttempts", "0"}},
         retryRange},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that one case's settings file cannot reach the next, which
        // may rely on the environment alone.
        TempDir dir;
        if (!c.appsettings.empty()) dir.Write("appsettings.json", c.appsettings);
        ProcessOptions options;
        options.workingDirectory = dir.Path().string();
        options.env = c.env;
        auto result = RunProcess({KelvanePath(), "manifest", "verify", "--dir", kApp}, options);
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_THAT(result.err, HasSubstr(c.message)) << c.what;
        // With position 0, rfind can match only at the very start, so nothing may be printed ahead
        // of the report.
        EXPECT_EQ(result.err.rfind("*** Unhandled exception: ", 0), 0u) << c.what << ": " << result.err;
        // Nothing ran: no start-up diagnostics, no command.
        EXPECT_THAT(result.out, Not(HasSubstr("Manifest file is valid"))) << c.what;
        EXPECT_THAT(result.out, Not(HasSubstr("Initializing VornAppService"))) << c.what;
    }
}

// The transport's time figures are refused when push builds its HTTP chains, as such settings are.
TEST(ResilienceSettings, ABadTransportTimeFigureEndsPushWithItsMessage) {
    TempDir dir;
    ProcessOptions options;
    options.workingDirectory = dir.Path().string();
    options.env = {{"KELVANE_HTTP_ANSWER_SECONDS", "5m"}};
    auto result = RunProcess({KelvanePath(), "push", "--file", "none.pkg", "--authToken",
                              "DN_m-hEtiBw-x017uu6qo0atLY2PjJwBNA9V5MZ6U9tUFPDTvuAtcTKn89SHQm4M", "--host",
                              "127.0.0.1:9"},
                             options);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_THAT(result.err,
                HasSubstr("KELVANE_HTTP_ANSWER_SECONDS must be a whole number of seconds from 1 to 86400, not '5m'."));
    EXPECT_THAT(result.out, Not(HasSubstr("App Push result")));
}

TEST(ResilienceSettings, GoodSettingsLeaveTheCommandsAlone) {
    TempDir dir;
    // All of this must be tolerated: a lower-case backoff name, a null, an unknown section, and a
    // plain value where the other sets hold a section.
    dir.Write("appsettings.json",
              R"({"Resilience": {"Default": {"Retry": {"MaxRetryAttempts": 5, "BackoffType": "linear",
                                                        "MaxDelay": null},
                                              "Unknown": {"Key": 1}},
                                  "VornGrpc": "bare value"}})");
    ProcessOptions options;
    options.workingDirectory = dir.Path().string();
    options.env = {{"Resilience__VornHttp__CircuitBreaker__FailureRatio", "0.5"}};
    auto result = RunProcess({KelvanePath(), "manifest", "verify", "--dir", kApp}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Manifest file is valid"));
    // An exact match, so even a warning about the unknown key would fail here.
    EXPECT_EQ(result.err, "");
}

}  // namespace
