/*
 * Runs the manifest verify command as a separate process and checks exit code and output for
 * valid, missing, invalid and unreadable manifests. A valid one gives 0, a missing one 1 and one
 * that fails validation 2, with these messages on standard output. An unreadable file also gives 1
 * but reports on standard error. Verify starts the program, and the tests write their manifests
 * into temporary directories or use the example app.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Output.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

using namespace kelvane::testing;

namespace {

const std::string HelloApp = std::string(KELVANE_SOURCE_DIR) + "/examples/hello-app";
const std::string HelloId = "0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e";

// Reads a fixture byte for byte. A name that cannot be opened gives an empty text and no error
// here, so it would show up as an unexpected message in the test that uses it.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(KELVANE_FIXTURES_DIR) + "/manifest/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Puts the program and its two command words in front of the given arguments. The working
// directory matters for runs without a directory option, which look for the manifest there.
ProcessResult Verify(std::vector<std::string> args, const std::string& workingDirectory = "") {
    args.insert(args.begin(), {KelvanePath(), "manifest", "verify"});
    ProcessOptions options;
    options.workingDirectory = workingDirectory;
    return RunProcess(args, options);
}

// The success output for the example app in written order. A change to the id, version or entry
// point in its manifest has to be repeated here.
const std::vector<std::string> HelloLines = {
    "Validating app id: " + HelloId,
    "App id: " + HelloId + " is valid.",
    "Validating app version: 1.0.0",
    "App version: 1.0.0 is valid.",
    "App server entry point is: server/lib/main.js",
    "Manifest file is valid",
};

}  // namespace

TEST(ManifestVerify, ValidManifestGivesZero) {
    // The directory is accepted with and without a trailing slash.
    for (const auto& dir : {HelloApp, HelloApp + "/"}) {
        auto result = Verify({"--dir", dir});
        EXPECT_EQ(result.exitCode, 0) << result.out;
        EXPECT_TRUE(HasLines(result.out, HelloLines)) << result.out;
        EXPECT_EQ(result.err, "");
    }
    // -d and the joined forms read the same directory.
    for (const auto& args :
         {std::vector<std::string>{"-d", HelloApp}, {"--dir=" + HelloApp}, {"-d:" + HelloApp}}) {
        auto result = Verify(args);
        EXPECT_EQ(result.exitCode, 0) << args.front();
    }
}

TEST(ManifestVerify, VerboseWritesTheManifestAsJson) {
    // Just the beginning of the JSON, up to the comma after the id: it fixes that version comes
    // first and id second, and leaves the rest open.
    const std::string json = R"({"version":"1.0.0","id":")" + HelloId + R"(",)";
    // The flag counts as set when it stands alone, when true follows as its own argument and when
    // true is joined by a colon.
    for (const auto& flag :
         {std::vector<std::string>{"--verbose"}, {"-v"}, {"--verbose", "true"}, {"-v:true"}}) {
        auto args = flag;
        // The directory option follows directly, so a flag without a value must not take --dir as
        // its value.
        args.insert(args.end(), {"--dir", HelloApp});
        auto result = Verify(args);
        EXPECT_EQ(result.exitCode, 0);
        auto at = LineIndex(result.out, "Manifest file is valid");
        ASSERT_NE(at, std::string::npos);
        auto lines = Lines(result.out);
        // Makes sure that a line follows the valid line before it is read.
        ASSERT_GT(lines.size(), at + 1);
        EXPECT_EQ(lines[at + 1].rfind(json, 0), 0u) << lines[at + 1];
        EXPECT_NE(lines[at + 1].find(R"("createMessage":true)"), std::string::npos);
    }
    // An explicit false turns the JSON off, though the flag itself is present.
    auto quiet = Verify({"--verbose", "false", "--dir", HelloApp});
    EXPECT_EQ(quiet.out.find("{\"version\""), std::string::npos);
}

// Compares the exact path in the message, which shows how directory and file name were joined. The
// text given by the user is kept as it is: rel/../x is not shortened.
TEST(ManifestVerify, MissingManifestGivesOne) {
    TempDir temp;
    // A directory with the manifest's name must count as a missing file, not as one that cannot be
    // read.
    std::filesystem::create_directories(temp.Path() / "dir-named/vorn-manifest.json");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::string base = temp.Path().string();
    // The system's separator joins, unless the directory already ends in one (a slash counts too).
    const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
    // The separator is added to base/absent but not to base/absent/, which already ends in a
    // slash. A missing directory option and an empty one both give the bare file name.
    const Case cases[] = {
        {{}, "No manifest file 'vorn-manifest.json' found"},
        {{"--dir", ""}, "No manifest file 'vorn-manifest.json' found"},
        {{"--dir", base + "/absent"},
         "No manifest file '" + base + "/absent" + sep + "vorn-manifest.json' found"},
        {{"--dir", base + "/absent/"}, "No manifest file '" + base + "/absent/vorn-manifest.json' found"},
        {{"--dir", base + sep + "absent" + sep},
         "No manifest file '" + base + sep + "absent" + sep + "vorn-manifest.json' found"},
        {{"--dir", "rel/../x"}, "No manifest file 'rel/../x" + sep + "vorn-manifest.json' found"},
        {{"--dir", base + "/dir-named"},
         "No manifest file '" + base + "/dir-named" + sep + "vorn-manifest.json' found"},
    };
    for (const auto& c : cases) {
        // All cases run inside the temporary directory, which holds no manifest at its top, so the
        // first two cannot pick up one from where the tests were started.
        auto result = Verify(c.args, base);
        EXPECT_EQ(result.exitCode, 1) << c.line;
        EXPECT_TRUE(HasLine(result.out, c.line)) << result.out;
        EXPECT_EQ(result.err, "");
    }
}

// Each case breaks one step of the validation, so the lines before the error show how far it got:
// id, then version, then entry point, then settings.
TEST(ManifestVerify, InvalidManifestGivesTwoWithItsLines) {
    // Gives the JSON member for a valid id, which lets the later cases pass the first step.
    const std::string validId = R"("id":")" + HelloId + R"(")";
    struct Case {
        std::string name;
        std::string manifest;
        std::vector<std::string> lines;  // the lines up to and with the error, consecutive
    };
    const Case cases[] = {
        {"empty object (fixture)",
         Fixture("empty-object.json"),
         {"Manifest validation error: id cannot be null or empty"}},
        {"package null (fixture)",
         Fixture("package-null.json"),
         {"Manifest validation error: id cannot be null or empty"}},
        {"the literal null", "null", {"Manifest validation error: Unable to find or decode the manifest"}},
        {"bad id",
         R"({"id":"abc"})",
         {"Validating app id: abc", "Manifest validation error: id is not an app id"}},
        {"bad version",
         "{" + validId + R"(,"version":"1.2.3-beta"})",
         {"App id: " + HelloId + " is valid.", "Validating app version: 1.2.3-beta",
          "Manifest validation error: version must be in semantic format 1.2.3"}},
        {"no launch",
         "{" + validId + R"(,"version":"1.2","package":{"server":null}})",
         {"App version: 1.2 is valid.", "Manifest validation error: package.server.launch must be defined"}},
        {"a settings group without its items",
         "{" + validId +
             R"(,"version":"1.0.0","package":{"server":{"launch":"m.js"}},"settings":{"groups":[null]}})",
         {"App server entry point is: m.js", "Manifest validation error: "}},
    };
    for (const auto& c : cases) {
        TempDir temp;
        temp.Write("vorn-manifest.json", c.manifest);
        auto result = Verify({"--dir", temp.Path().string()});
        EXPECT_EQ(result.exitCode, 2) << c.name << "\n" << result.out;
        // A copy, because the last entry may be removed below while the case itself is constant.
        auto lines = c.lines;
        // An entry that is just the prefix marks an error whose wording the test does not fix.
        if (lines.back() == "Manifest validation error: ") {
            // The mapping's own message follows the prefix.
            lines.pop_back();
            EXPECT_TRUE(HasLines(result.out, lines)) << c.name << "\n" << result.out;
            // The leading line feed requires the message to begin a line of its own.
            EXPECT_NE(result.out.find("\nManifest validation error: "), std::string::npos) << c.name;
        } else {
            EXPECT_TRUE(HasLines(result.out, lines)) << c.name << "\n" << result.out;
        }
        // An invalid manifest must not be reported as valid as well.
        EXPECT_EQ(result.out.find("Manifest file is valid"), std::string::npos) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
    }
}

// The valid line is written before the manifest is turned back into JSON, so it stays in the
// output when that later step fails and the exit code becomes 2.
TEST(ManifestVerify, VerboseWriteFailureKeepsTheValidLineAndGivesTwo) {
    // A picker without its behaviour reads and maps, but cannot be written back.
    TempDir temp;
    temp.Write("vorn-manifest.json",
               R"({"id":")" + HelloId +
                   R"(","version":"1.0.0","package":{"server":{"launch":"m.js"}},)"
                   R"("settings":{"groups":[{"items":[{"key":"who","roleOrMember":{}}]}]}})");
    // The same manifest passes without the flag, which shows that the failure below comes from the
    // writing and not from the validation.
    auto quiet = Verify({"--dir", temp.Path().string()});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.out;

    auto verbose = Verify({"--dir", temp.Path().string(), "-v"});
    EXPECT_EQ(verbose.exitCode, 2) << verbose.out;
    EXPECT_TRUE(HasLines(verbose.out, {"App server entry point is: m.js", "Manifest file is valid",
                                       "Manifest validation error: Unknown RoleOrMemberPickerBehavior enum: "
                                       "Unspecified"}))
        << verbose.out;
    // The failure must not leave the beginning of the JSON in the output.
    EXPECT_EQ(verbose.out.find("{\"version\""), std::string::npos);
    EXPECT_EQ(verbose.err, "");
}

TEST(ManifestVerify, MalformedJsonAndByteOrderMark) {
    TempDir temp;
    temp.Write("broken/vorn-manifest.json", R"({"id": )");
    std::ifstream hello(HelloApp + "/vorn-manifest.json", std::ios::binary);
    std::stringstream text;
    text << hello.rdbuf();
    // The three bytes are the UTF-8 byte order mark, put in front of the unchanged example
    // manifest. The result must equal that of the file without a mark.
    temp.Write("bom/vorn-manifest.json", "\xEF\xBB\xBF" + text.str());
    // Only the first mark is the file's; the second is text before the JSON value.
    temp.Write("two-boms/vorn-manifest.json", "\xEF\xBB\xBF\xEF\xBB\xBF" + text.str());

    for (const char* name : {"broken", "two-boms"}) {
        auto broken = Verify({"--dir", (temp.Path() / name).string()});
        EXPECT_EQ(broken.exitCode, 2) << name << "\n" << broken.out;
        EXPECT_NE(broken.out.find("\nManifest validation error: "), std::string::npos) << broken.out;
        // Parsing fails before the first validation step, so not even its opening line may appear.
        EXPECT_EQ(broken.out.find("Validating app id"), std::string::npos) << name;
    }

    auto bom = Verify({"--dir", (temp.Path() / "bom").string()});
    EXPECT_EQ(bom.exitCode, 0) << bom.out;
    EXPECT_TRUE(HasLines(bom.out, HelloLines)) << bom.out;
}

// Separates a read error from the two neighbouring results: the manifest exists, so it is not
// missing, and no content was read that could be called invalid.
TEST(ManifestVerify, UnreadableManifestIsAnErrorOnStandardError) {
    // A regular file whose reading fails, even for root.
    TempDir temp;
    // On Linux this file can be opened, but a read from its start fails because nothing is mapped
    // at address zero. Permissions would not do, since root passes them.
    std::filesystem::create_symlink("/proc/self/mem", temp.Path() / "vorn-manifest.json");
    auto result = Verify({"--dir", temp.Path().string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Unhandled exception:\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Manifest validation error"), std::string::npos);
    EXPECT_EQ(result.out.find("No manifest file"), std::string::npos);
}
