/*
 * Runs the program on a pseudo-terminal to see when it writes the sequence that sets the window
 * title. The same command runs three times: with a terminal description that has a title sequence,
 * with one that has none, and with redirected output.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/ProcessRunner.h"
#include "support/TerminalRunner.h"

// The title on a pseudo-terminal, from a terminal description.
namespace {

using kelvane::testing::KelvanePath;
using kelvane::testing::ProcessOptions;
using kelvane::testing::RunProcess;

const std::string kApp = std::string(KELVANE_SOURCE_DIR) + "/examples/hello-app";

}  // namespace

TEST(Diagnostics, TheConsoleTitleIsSetOnlyOnATerminalThatHasATitleSequence) {
    kelvane::testing::TerminalOptions options;
    // TERMINFO points at the fixtures, so the result does not depend on the descriptions installed
    // on the machine.
    options.env = {{"TERMINFO", std::string(KELVANE_FIXTURES_DIR) + "/diagnostics/terminfo"},
                   {"TERM", "kelvane-title"}};
    auto titled =
        kelvane::testing::RunInTerminal({KelvanePath(), "manifest", "verify", "--dir", kApp}, options);
    EXPECT_EQ(titled.exitCode, 0) << titled.out << titled.err;
    // Escape, ]0; and the closing bell character frame the title in xterm style.
    EXPECT_TRUE(
        std::regex_search(titled.out, std::regex("\x1b\\]0;[^ /]+/[^ ]+ \\(Publish\\.Console\\)\x07")))
        << titled.out;

    options.env["TERM"] = "kelvane-plain";
    auto plain =
        kelvane::testing::RunInTerminal({KelvanePath(), "manifest", "verify", "--dir", kApp}, options);
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out.find("\x1b]0;"), std::string::npos) << plain.out;

    // Redirected output: no sequence, whatever the terminal type says.
    ProcessOptions redirected;
    redirected.env = options.env;
    // Set back to the type with a title, so that the redirection alone explains the missing
    // sequence.
    redirected.env["TERM"] = "kelvane-title";
    auto piped = RunProcess({KelvanePath(), "manifest", "verify", "--dir", kApp}, redirected);
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
}
