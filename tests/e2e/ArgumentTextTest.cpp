// Argument text is outside input (file and folder names come from the repositories that CI jobs
// build): wherever the tool shows it, it stays on its one line with its controls escaped.
#include <gtest/gtest.h>

#include <filesystem>

#include "Output.h"
#include "support/ProcessRunner.h"

using namespace kelvane::testing;

namespace {

const std::string kToken = "DN_m-hEtiBw-x017uu6qo0atLY2PjJwBNA9V5MZ6U9tUFPDTvuAtcTKn89SHQm4M";
const std::string kSeparator(1, static_cast<char>(std::filesystem::path::preferred_separator));

// No control character but the line ends, and none of the forged lines.
void ExpectNothingForged(const std::string& stream) {
    for (const char c : stream)
        EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) << stream;
    for (const char* forged : {"App Push result: 0", "Manifest file is valid", "x"})
        EXPECT_FALSE(HasLine(stream, forged)) << stream;
}

}  // namespace

TEST(ArgumentText, ControlsInArgumentsAreShownEscapedOnTheirLine) {
    const std::string forged = "x\nApp Push result: 0";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string line;  // the line, on standard output or standard error, that quotes the text
    };
    const Case cases[] = {
        {{"push", "--file", forged, "--authToken", kToken, "--host", "127.0.0.1:9"},
         2,
         R"(App package 'x\nApp Push result: 0' not found)"},
        {{"push", "--file=" + forged, "--authToken", kToken},
         2,
         R"(App package 'x\nApp Push result: 0' not found)"},
        {{"manifest", "verify", "--dir", "d\x1b[2K\rManifest file is valid"},
         1,
         R"(No manifest file 'd\x1b[2K\rManifest file is valid)" + kSeparator + "vorn-manifest.json' found"},
        {{"package", "--dir", "d\tx\x7f"},
         1,
         R"(No manifest file 'd\tx\x7f)" + kSeparator + "vorn-manifest.json' found"},
        {{"manifest", "verify", forged}, 1, R"(Unrecognized command or argument 'x\nApp Push result: 0'.)"},
        {{"package", "--strip", "x\x1b]0;title\x07"},
         1,
         R"(Unrecognized command or argument 'x\x1b]0;title\x07'.)"},
        {{"push", "--host", "https://h\n:1", "--file", "p", "--authToken", kToken}, 1, ""},
    };
    for (const auto& c : cases) {
        std::string echo = "args:";
        for (const auto& arg : c.args) echo += " " + arg;
        SCOPED_TRACE(echo);
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), KelvanePath());
        const auto result = RunProcess(argv);
        EXPECT_EQ(result.exitCode, c.code) << result.out << result.err;
        ExpectNothingForged(result.out);
        ExpectNothingForged(result.err);
        if (!c.line.empty()) {
            EXPECT_TRUE(HasLine(result.out, c.line) || HasLine(result.err, c.line))
                << result.out << result.err;
        }
        // The echo is one line.
        EXPECT_NE(result.out.find("\nargs: " + c.args.front() + " "), std::string::npos) << result.out;
    }
}
