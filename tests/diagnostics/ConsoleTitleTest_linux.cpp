#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/os/ConsoleTitle.h"
#include "platform/os/Terminfo.h"

namespace kelvane::os {
namespace {

const std::string kTerminfoDir = std::string(KELVANE_FIXTURES_DIR) + "/diagnostics/terminfo";

std::string Compiled(const char* name) {
    std::ifstream in(kTerminfoDir + "/k/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Terminfo, ReadsTheTitleSequenceOfACompiledDescription) {
    struct Case {
        const char* name;
        std::optional<TitleSequence> expected;
    };
    const Case cases[] = {
        {"kelvane-title", TitleSequence{"\x1b]0;", "\x07"}},
        {"kelvane-wide", TitleSequence{"\x1b]2;", "\x1b\\"}},  // 32-bit number format
        {"kelvane-param", std::nullopt},                       // needs a parameter
        {"kelvane-plain", std::nullopt},                       // defines none
    };
    for (const auto& c : cases) {
        std::string bytes = Compiled(c.name);
        ASSERT_FALSE(bytes.empty()) << c.name;
        auto got = ReadTitleSequence(bytes);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->Begin, c.expected->Begin) << c.name;
            EXPECT_EQ(got->End, c.expected->End) << c.name;
        }
    }
}

TEST(Terminfo, RefusesMalformedDescriptions) {
    std::string good = Compiled("kelvane-title");
    EXPECT_FALSE(ReadTitleSequence(""));
    EXPECT_FALSE(ReadTitleSequence(good.substr(0, 11)));
    EXPECT_FALSE(ReadTitleSequence(good.substr(0, good.size() - 5)));  // string table cut short
    std::string badMagic = good;
    badMagic[0] = 'x';
    EXPECT_FALSE(ReadTitleSequence(badMagic));
}

TEST(Terminfo, SearchesOnlyInsideTheDescriptionFolders) {
    auto paths = TerminfoCandidates("xterm", "/t", "/home/u", "/a::/b");
    std::vector<std::string> expected = {"/t/x/xterm",
                                         "/t/78/xterm",
                                         "/home/u/.terminfo/x/xterm",
                                         "/home/u/.terminfo/78/xterm",
                                         "/a/x/xterm",
                                         "/a/78/xterm",
                                         "/usr/share/terminfo/x/xterm",
                                         "/usr/share/terminfo/78/xterm",
                                         "/b/x/xterm",
                                         "/b/78/xterm",
                                         "/etc/terminfo/x/xterm",
                                         "/etc/terminfo/78/xterm",
                                         "/lib/terminfo/x/xterm",
                                         "/lib/terminfo/78/xterm",
                                         "/usr/share/terminfo/x/xterm",
                                         "/usr/share/terminfo/78/xterm"};
    EXPECT_EQ(paths, expected);
    for (const char* bad : {"", "../../etc/passwd", "a/b", ".hidden"})
        EXPECT_TRUE(TerminfoCandidates(bad, nullptr, nullptr, nullptr).empty()) << bad;
}

// Runs SetTerminalTitle in a child whose standard output is a pseudo-terminal of the given type, and
// returns what the terminal received.
std::string TitleOnTerminal(const char* term, const std::string& title) {
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::setenv("TERM", term, 1);
        ::setenv("TERMINFO", kTerminfoDir.c_str(), 1);
        bool wrote = SetTerminalTitle(title);
        ::_exit(wrote ? 0 : 3);
    }
    std::string received;
    char buffer[256];
    while (true) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has gone
        received.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    return received;
}

TEST(ConsoleTitle, WritesTheTerminalsSequenceWithControlCharactersDropped) {
    EXPECT_EQ(TitleOnTerminal("kelvane-title", "App/1.0 (Publish.Console)\x1b]0;evil\x07"),
              "\x1b]0;App/1.0 (Publish.Console)]0;evil\x07");
    EXPECT_EQ(TitleOnTerminal("kelvane-plain", "App/1.0"), "");
    EXPECT_EQ(TitleOnTerminal("kelvane-unknown", "App/1.0"), "");
}

TEST(ConsoleTitle, WritesNothingWhenOutputIsRedirected) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::setenv("TERM", "kelvane-title", 1);
        ::setenv("TERMINFO", kTerminfoDir.c_str(), 1);
        ::_exit(SetTerminalTitle("App") ? 4 : 0);
    }
    ::close(fds[1]);
    char buffer[64];
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 0);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kelvane::os
