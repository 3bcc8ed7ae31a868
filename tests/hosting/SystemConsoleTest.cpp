#include "hosting/IConsole.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvane::hosting {
namespace {

// A stream whose content is visible only once it has been flushed.
struct MemoryStream {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    ~MemoryStream() {
        std::fclose(file);
        std::free(data);
    }
    std::string Flushed() const { return std::string(data ? data : "", size); }
};

TEST(SystemConsoleTest, WritesWholeFlushedLinesToItsOwnStreams) {
    MemoryStream out;
    MemoryStream err;
    SystemConsole console(out.file, err.file);
    console.WriteLine("first");
    console.WriteLine();
    console.Error().WriteLine("oops");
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
