/*
 * Runs Validate over a table of manifests, each made by applying one change to a valid manifest,
 * and compares the resulting error and the console lines with the expected ones. The checks go in
 * a fixed order: id, then version, then the server's launch entry. The first failure ends the run,
 * so the lines written up to that point show how far it got. The same table runs once with a
 * recording console and once with a null console, so a new row is covered both ways.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingConsole.h"
#include "core/Errors.h"
#include "manifest/AppManifestValidation.h"

namespace kelvane::manifest {
namespace {

using AppManifestJson::AppManifest;

// The id in its plain lower case form. Accepted rows that spell this same id differently still
// expect this text in the "is valid" line.
constexpr const char* kId = "01234567-89ab-cd09-8000-000000000001";

// Baseline for the rows: left unchanged, it passes all three checks. Launch is set through Package
// and Server without creating them, which relies on a new AppManifest already holding both.
AppManifest ValidManifest() {
    AppManifest m;
    m.Id = kId;
    m.Version = "1.2.3";
    m.Package->Server->Launch = "main.js";
    return m;
}

// One row: change edits a fresh valid manifest, lines is the exact console output in order, and
// error is the expected message, or nullopt when the manifest must pass. In a failing row, lines
// stops at the last line written before the error.
struct Case {
    const char* name;
    std::function<void(AppManifest&)> change;
    std::vector<std::string> lines;
    std::optional<std::string> error;
};

// The first line repeats the id as the manifest wrote it, the second gives the parsed id in plain
// form. For the id in braces and upper case, the first keeps the braces and the second shows kId.
std::vector<std::string> IdLines(const std::string& written) {
    return {"Validating app id: " + written, std::string("App id: ") + kId + " is valid."};
}

// Takes the first list by value, so the shared constants passed to it stay unchanged.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kVersionLines = {"Validating app version: 1.2.3",
                                                "App version: 1.2.3 is valid."};
// Must stay below kVersionLines: namespace-scope objects in one source file are initialised from
// top to bottom, and this one copies that list.
const std::vector<std::string> kAllLines =
    Concat(Concat(IdLines(kId), kVersionLines), {"App server entry point is: main.js"});

// An empty text and an absent one give the same error for id, version and launch. An empty id
// fails before the first line is written, whereas "abc" is announced and then refused. Versions of
// two to four numbers pass, while one part, five parts, a suffix or a leading v fail. A launch of
// one blank counts as defined. The id of another kind cannot use IdLines, because its second line
// names its own id and not kId.
std::vector<Case> Cases() {
    // Output of a run that passes id and version and then fails at the launch entry.
    const auto idAndVersion = Concat(IdLines(kId), kVersionLines);
    return {
        {"valid manifest", [](AppManifest&) {}, kAllLines, std::nullopt},
        {"empty id", [](AppManifest& m) { m.Id = ""; }, {}, "id cannot be null or empty"},
        {"absent id", [](AppManifest& m) { m.Id.reset(); }, {}, "id cannot be null or empty"},
        {"three letters",
         [](AppManifest& m) { m.Id = "abc"; },
         {"Validating app id: abc"},
         "id is not an app id"},
        {"letter g among the digits",
         [](AppManifest& m) { m.Id = "01234567-89ab-cd09-8000-00000000000g"; },
         {"Validating app id: 01234567-89ab-cd09-8000-00000000000g"},
         "id is not an app id"},
        {"upper case in braces", [](AppManifest& m) { m.Id = "{01234567-89AB-CD09-8000-000000000001}"; },
         Concat(Concat(IdLines("{01234567-89AB-CD09-8000-000000000001}"), kVersionLines), {kAllLines.back()}),
         std::nullopt},
        {"compact form", [](AppManifest& m) { m.Id = "ASNFZ4mrzQmAAAAAAAAAAQ"; },
         Concat(Concat(IdLines("ASNFZ4mrzQmAAAAAAAAAAQ"), kVersionLines), {kAllLines.back()}), std::nullopt},
        {"blank before the id", [](AppManifest& m) { m.Id = std::string(" ") + kId; },
         Concat(Concat(IdLines(std::string(" ") + kId), kVersionLines), {kAllLines.back()}), std::nullopt},
        {"id of another kind",
         [](AppManifest& m) { m.Id = "01234567-89ab-cd01-8000-000000000001"; },
         {"Validating app id: 01234567-89ab-cd01-8000-000000000001",
          "App id: 01234567-89ab-cd01-8000-000000000001 is valid.", kVersionLines[0], kVersionLines[1],
          kAllLines.back()},
         std::nullopt},
        {"empty version", [](AppManifest& m) { m.Version = ""; }, IdLines(kId),
         "version cannot be null or empty"},
        {"absent version", [](AppManifest& m) { m.Version.reset(); }, IdLines(kId),
         "version cannot be null or empty"},
        {"two parts", [](AppManifest& m) { m.Version = "1.2"; },
         Concat(IdLines(kId),
                {"Validating app version: 1.2", "App version: 1.2 is valid.", kAllLines.back()}),
         std::nullopt},
        {"four parts", [](AppManifest& m) { m.Version = "1.2.3.4"; },
         Concat(IdLines(kId),
                {"Validating app version: 1.2.3.4", "App version: 1.2.3.4 is valid.", kAllLines.back()}),
         std::nullopt},
        {"pre-release suffix", [](AppManifest& m) { m.Version = "1.2.3-beta"; },
         Concat(IdLines(kId), {"Validating app version: 1.2.3-beta"}),
         "version must be in semantic format 1.2.3"},
        {"leading v", [](AppManifest& m) { m.Version = "v1.2.3"; },
         Concat(IdLines(kId), {"Validating app version: v1.2.3"}),
         "version must be in semantic format 1.2.3"},
        {"one part", [](AppManifest& m) { m.Version = "1"; },
         Concat(IdLines(kId), {"Validating app version: 1"}), "version must be in semantic format 1.2.3"},
        {"five parts", [](AppManifest& m) { m.Version = "1.2.3.4.5"; },
         Concat(IdLines(kId), {"Validating app version: 1.2.3.4.5"}),
         "version must be in semantic format 1.2.3"},
        {"blank launch", [](AppManifest& m) { m.Package->Server->Launch = " "; },
         Concat(idAndVersion, {"App server entry point is:  "}), std::nullopt},
        {"empty launch", [](AppManifest& m) { m.Package->Server->Launch = ""; }, idAndVersion,
         "package.server.launch must be defined"},
        {"absent launch", [](AppManifest& m) { m.Package->Server->Launch.reset(); }, idAndVersion,
         "package.server.launch must be defined"},
        {"absent server", [](AppManifest& m) { m.Package->Server.reset(); }, idAndVersion,
         "package.server.launch must be defined"},
        {"absent package", [](AppManifest& m) { m.Package.reset(); }, idAndVersion,
         "package.server.launch must be defined"},
    };
}

// Runs the validation and gives the error message, if any.
std::optional<std::string> ValidationError(const AppManifest& manifest, hosting::IConsole* console) {
    // Only ArgumentError becomes a result. Another exception type leaves this function and fails
    // the test.
    try {
        Validate(manifest, console);
        return std::nullopt;
    } catch (const core::ArgumentError& e) {
        // what() must equal the bare message, with nothing about a parameter appended to it.
        EXPECT_STREQ(e.what(), e.Message().c_str()) << "no parameter note";
        return e.Message();
    }
}

TEST(AppManifestValidate, WithConsoleWritesProgressUpToTheFailure) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        AppManifest manifest = ValidManifest();
        c.change(manifest);
        // The copy is taken after the change, so the last check compares against what Validate was
        // given.
        const AppManifest before = manifest;
        testing::RecordingConsole console;
        EXPECT_EQ(ValidationError(manifest, &console), c.error);
        EXPECT_EQ(console.Lines, c.lines);
        EXPECT_TRUE(manifest == before);
    }
}

TEST(AppManifestValidate, WithoutConsoleGivesTheSameErrors) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        AppManifest manifest = ValidManifest();
        c.change(manifest);
        ::testing::internal::CaptureStdout();
        // The call has to stand between starting and ending the capture. With a null console
        // nothing may reach standard output, yet the error must match the one expected with a
        // console.
        EXPECT_EQ(ValidationError(manifest, nullptr), c.error);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
}

}  // namespace
}  // namespace kelvane::manifest
