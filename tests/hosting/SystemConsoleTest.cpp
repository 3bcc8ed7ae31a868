/*
 * Checks that SystemConsole flushes each line to the stream it was given, and that its shared
 * objects keep their identity.
 */
#include "hosting/IConsole.h"

#include "support/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvane::hosting {
namespace {

using testing::MemoryStream;

TEST(SystemConsoleTest, WritesWholeFlushedLinesToItsOwnStreams) {
    MemoryStream out;
    MemoryStream err;
    SystemConsole console(out.file, err.file);
    console.WriteLine("first");
    console.WriteLine();
    console.Error().WriteLine("oops");
    // The call without text adds just a line end. Reading the flushed content shows that no line
    // waits in a buffer.
    EXPECT_EQ(out.Flushed(), "first\n\n");
    EXPECT_EQ(err.Flushed(), "oops\n");
    EXPECT_EQ(&console.Error(), &console.Error());
}

TEST(SystemConsoleTest, SharedInstanceIsOneObjectDistinctFromNewOnes) {
    SystemConsole own;
    EXPECT_EQ(&SystemConsole::Instance(), &SystemConsole::Instance());
    EXPECT_NE(&SystemConsole::Instance(), &own);
}

}  // namespace
}  // namespace kelvane::hosting
