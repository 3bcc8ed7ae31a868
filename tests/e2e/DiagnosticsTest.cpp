/*
 * Runs the built program as a separate process and checks the diagnostic lines it writes around a
 * command. ServiceLines picks the service's lines out of the mixed standard output, and the tests
 * then check their order, that no secret appears at Trace level, and how an error before the run
 * is reported. The streams are kept apart: diagnostics belong on standard output, unhandled errors
 * on standard error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProcessRunner.h"
#include "support/TempDir.h"

namespace {

using kelvane::testing::KelvanePath;
using kelvane::testing::ProcessOptions;
using kelvane::testing::RunProcess;
using ::testing::HasSubstr;
using ::testing::Not;

// Splits at line feeds and drops them; a final line feed gives no empty last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::string kApp = std::string(KELVANE_SOURCE_DIR) + "/examples/hello-app";

// The service's lines of a run at the default level, in the order written.
std::vector<std::string> ServiceLines(const std::string& out) {
    // The pattern also knows lines of lower levels, such as those starting with GC or NIC. If one
    // of them appeared in a default run, it would be collected and fail the checks instead of
    // going unnoticed.
    static const std::regex service(
        "^(Initializing VornAppService |Runtime version |Built from |CPU Time: |Started: |[^ ]+: .* on .* "
        "branch \"|"
        "[^ ]+ GitHub: Deployment |\\*\\*\\*\\*\\* String normalization|Running as |Starting VornAppService|"
        "Stopping VornAppService|GC |NIC |Configuration: |Framework |Target framework |Base directory: )");
    std::vector<std::string> found;
    for (const auto& line : Lines(out))
        if (std::regex_search(line, service)) found.push_back(line);
    return found;
}

TEST(Diagnostics, DefaultRunShowsTheInformationLinesOnly) {
    auto result = RunProcess({KelvanePath(), "manifest", "verify", "--dir", kApp});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    auto lines = ServiceLines(result.out);
    // Eight is three opening lines, three build records and two closing statistics, before any
    // GitHub lines.
    ASSERT_GE(lines.size(), 8u) << result.out;
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex("Initializing VornAppService [^ /]+/[^ ]+ \\(Production\\)\\.\\.\\.")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Runtime version [0-9]+\\.[0-9]+\\.[0-9]+")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("Built from [0-9a-f]* on .*"))) << lines[2];
    // one line per build record (and a GitHub line after each record that a CI run stamped)
    std::size_t records = 0;
    std::size_t i = 3;
    // Stops two lines before the end and leaves i on the CPU line. With eight lines it visits 3, 4
    // and 5 and ends at 6, so lines[i + 1] is the last one.
    for (; i + 2 < lines.size(); ++i) {
        // The sixteen characters after the T are a clock time with seven fraction digits, as in
        // 07:08:09.0000000.
        if (std::regex_match(
                lines[i],
                std::regex(
                    "[^ ]+: .* on (\\(null\\)|[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{16}[+-][0-9]{2}:[0-9]{2}) "
                    "branch \".*\" \\([0-9a-f]*\\)")))
            ++records;
        else
            EXPECT_THAT(lines[i], HasSubstr(" GitHub: Deployment "));
    }
    EXPECT_EQ(records, 3u) << result.out;
    EXPECT_TRUE(std::regex_match(
        lines[i], std::regex("CPU Time: [0-9:.]+ User Time: [0-9:.]+ Privileged Time: [0-9:.]+")))
        << lines[i];
    EXPECT_TRUE(std::regex_match(
        lines[i + 1], std::regex("Started: [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9:]{8} Uptime: [0-9:.]+")))
        << lines[i + 1];
    // the start-up lines come before the command's, the statistics after
    auto valid = result.out.find("Manifest file is valid");
    // Checked first, because npos is the largest position and would make the next comparison pass
    // for a text that was never written.
    ASSERT_NE(valid, std::string::npos);
    EXPECT_LT(result.out.find("Initializing VornAppService"), valid);
    EXPECT_GT(result.out.find("CPU Time: "), valid);
    EXPECT_EQ(result.err, "");
}

// The four runs give the same token as a separate value, after a colon, after an equals sign and
// through the short option. The exit code is not checked, as the subject is what both streams
// show.
TEST(Diagnostics, NoSecretFromTheEnvironmentOrCommandLineIsShownAtTheMostDetailedLevel) {
    ProcessOptions options;
    options.env = {{"Logging__LogLevel__Default", "Trace"},
                   {"GITHUB_TOKEN", "SECRET-ENV-ONE"},
                   {"KELVANE_DEV_TOKEN", "SECRET-ENV-TWO"},
                   {"ConnectionStrings__Db", "Host=h;Password=SECRET-ENV-THREE"}};
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"push", "--authToken", "SECRET-ARG-ONE", "--file", "x.pkg"},
             {"push", "--authToken:SECRET-ARG-TWO", "--file", "x.pkg"},
             {"push", "--authToken=SECRET-ARG-THREE", "--file", "x.pkg"},
             {"push", "-a", "SECRET-ARG-FOUR", "--file", "x.pkg"},
         }) {
        std::vector<std::string> argv{KelvanePath()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto result = RunProcess(argv, options);
        // Proves that the service did log; an empty output would satisfy the two checks below.
        EXPECT_THAT(result.out, HasSubstr("Initializing VornAppService")) << args[1];
        EXPECT_THAT(result.out, Not(HasSubstr("SECRET-"))) << result.out;
        EXPECT_THAT(result.err, Not(HasSubstr("SECRET-"))) << result.err;
    }
}

// The error leaves the entry: reported once, then a plain exit with 1 rather than an abort.
TEST(Diagnostics, AnErrorBeforeTheRunGoesToStandardErrorAndEndsWithOne) {
    kelvane::testing::TempDir dir;
    // The JSON breaks off after a key, so reading the configuration fails before the service can
    // start.
    dir.Write("appsettings.json", "{ \"Logging\": ");
    ProcessOptions options;
    options.workingDirectory = dir.Path().string();
    auto result = RunProcess({KelvanePath(), "manifest", "verify", "--dir", kApp}, options);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // Searching backwards from position 0 can match at the very start only, so nothing may precede
    // the report.
    EXPECT_EQ(result.err.rfind("*** Unhandled exception: ", 0), 0u) << result.err;
    // Starts one character later, so a second report is found but not the first.
    EXPECT_EQ(result.err.find("*** Unhandled exception: ", 1), std::string::npos) << result.err;
    EXPECT_THAT(result.out,
                HasSubstr("Adding console logger provider for Vorn Plugkit Publish Console...\n"));
    EXPECT_THAT(result.err, HasSubstr("appsettings.json"));
    EXPECT_THAT(result.out, Not(HasSubstr("*** Unhandled")));
    EXPECT_THAT(result.out, Not(HasSubstr("Initializing VornAppService")));
}

}  // namespace
