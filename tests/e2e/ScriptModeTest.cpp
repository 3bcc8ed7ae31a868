/*
 * Starts the program without arguments and feeds it command lines as input, then checks the exit
 * code and what was printed. The cases pin down which lines are skipped, how a line is split, and
 * that the first failing line ends the run with its own exit code. Counting the success message
 * shows how many lines really ran.
 */
#include <gtest/gtest.h>

#include "Output.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

using namespace kelvane::testing;

namespace {

const std::string HelloApp = std::string(KELVANE_SOURCE_DIR) + "/examples/hello-app";

ProcessResult RunScript(const std::string& script, const std::string& workingDirectory = "") {
    ProcessOptions options;
    options.input = script;
    options.workingDirectory = workingDirectory;
    return RunProcess({KelvanePath()}, options);
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

}  // namespace

TEST(ScriptMode, RunsOneCommandLinePerInputLine) {
    TempDir temp;
    // The manifest exists but does not pass, which gives 2 where a missing directory gives 1. The
    // blank in the directory name makes the quotes in the script necessary.
    temp.Write("my app/vorn-manifest.json", "{}");
    const std::string valid = "manifest verify --dir " + HelloApp;
    const std::string missing = "manifest verify --dir " + (temp.Path() / "none").string();  // gives 1
    const std::string invalid =
        "manifest verify --dir \"" + (temp.Path() / "my app").string() + "\"";  // gives 2

    struct Case {
        std::string name;
        std::string script;
        int exitCode;
        size_t validRuns;  // how many times "Manifest file is valid" appears
    };
    // Where a failing line comes first, a count of 0 proves that the valid line after it never
    // ran; had the run gone on, the count would be 1. Paths outside quotes rely on containing no
    // blanks.
    const Case cases[] = {
        {"empty input", "", 0, 0},
        {"only blank and comment lines", "\n   \n\t\n# a comment\n   # indented comment\n", 0, 0},
        {"each line runs", valid + "\n" + valid + "\n", 0, 2},
        {"a line giving 1 stops the run", missing + "\n" + valid + "\n", 1, 0},
        {"a line giving 2 stops the run", invalid + "\n" + valid + "\n", 2, 0},
        {"a parse error stops the run", "pusj\n" + valid + "\n", 1, 0},
        {"help gives 0 and the run goes on", "--help\n" + valid + "\n", 0, 1},
        {"a line may name the program first", "kelvane " + valid + "\n", 0, 1},
        {"the full program path too", KelvanePath() + " " + valid + "\n", 0, 1},
        {"quotes keep a blank in a value", "manifest verify --dir \"" + HelloApp + "\"\r\n", 0, 1},
        {"blanks around a line", "   " + valid + " \t \n", 0, 1},
        {"no line end after the last line", valid, 0, 1},
    };
    for (const auto& c : cases) {
        auto result = RunScript(c.script);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.out << result.err;
        EXPECT_EQ(Count(result.out, "Manifest file is valid\n"), c.validRuns) << c.name << "\n" << result.out;
        EXPECT_EQ(result.out.find("__     __"), std::string::npos) << c.name;
        // Expected even for empty input, where no command runs at all.
        EXPECT_TRUE(HasLine(result.out, "args: ")) << c.name;
    }
}

TEST(ScriptMode, ALineIsReadInFormC) {
    TempDir temp;
    // Stored in form C; the script spells the accent as a base letter and a combining mark.
    std::filesystem::copy(HelloApp, temp.Path() / u8"caf\u00E9", std::filesystem::copy_options::recursive);
    // The two spellings differ in bytes: U+00E9 is C3 A9 in UTF-8, while "e" plus U+0301 is 65 CC
    // 81. On a file system that keeps them apart, the directory is found only if the line is
    // composed first.
    auto dir = (temp.Path() / u8"cafe\u0301").u8string();
    auto result = RunScript("manifest verify --dir \"" + std::string(dir.begin(), dir.end()) + "\"\n");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(Count(result.out, "Manifest file is valid\n"), 1u) << result.out;
}

TEST(ScriptMode, ValuesDoNotCarryOverBetweenLines) {
    TempDir temp;
    // The second line gives no --dir: it must look in the working directory, not reuse the first's.
    auto result = RunScript("manifest verify --verbose --dir " + HelloApp + "\nmanifest verify\n",
                            temp.Path().string());
    // The temporary directory is empty, so the second line must fail. A carried-over --dir would
    // find the example's manifest again and give 0.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(HasLines(result.out, {"Manifest file is valid"}));
    EXPECT_TRUE(HasLine(result.out, "No manifest file 'vorn-manifest.json' found")) << result.out;
}
