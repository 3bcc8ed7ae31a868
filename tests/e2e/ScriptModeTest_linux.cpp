#include <gtest/gtest.h>

#include "Output.h"
#include "support/ProcessRunner.h"

using namespace kelvane::testing;

TEST(ScriptMode, AnInputThatCannotBeReadFailsTheRun) {
    // Standard input that is a directory: every read fails, which must not pass for an empty script.
    auto result = RunProcess({"/bin/sh", "-c", "exec \"$0\" < /", KelvanePath()});
    EXPECT_NE(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.err.rfind("*** Unhandled exception: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("Reading standard input failed"), std::string::npos) << result.err;
    // The host still stopped before the error left.
    EXPECT_TRUE(HasLine(result.out, "args: ")) << result.out;
    EXPECT_NE(result.out.find("CPU Time: "), std::string::npos) << result.out;
}
