// A developer token typed under a wrong name, or under none, and a password inside a URL never
// reach either stream: not in the argument echo, not in parse errors, on the command line and
// in script mode alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "Output.h"
#include "support/ProcessRunner.h"

using namespace kelvane::testing;

namespace {

const std::string kToken = "DN_m-hEtiBw-x017uu6qo0atLY2PjJwBNA9V5MZ6U9tUFPDTvuAtcTKn89SHQm4M";

// The token, or any 16 characters of it, in the text.
bool HoldsAPieceOf(const std::string& text, const std::string& secret) {
    for (std::size_t i = 0; i + 16 <= secret.size(); ++i)
        if (text.find(secret.substr(i, 16)) != std::string::npos) return true;
    return false;
}

std::string ScriptLine(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& arg : args) line += (line.empty() ? "" : " ") + arg;
    return line + "\n";
}

// The arguments run as the process's arguments, then as a script line.
std::vector<std::pair<std::string, ProcessResult>> RunBothWays(const std::vector<std::string>& args) {
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), KelvanePath());
    ProcessOptions script;
    script.input = ScriptLine(args);
    return {{"arguments", RunProcess(argv)}, {"script", RunProcess({KelvanePath()}, script)}};
}

}  // namespace

TEST(SecretArguments, ATokenShowsAsStarsUnderAnyNameInBothModes) {
    const std::string T = kToken;
    const std::vector<std::vector<std::string>> forms = {
        {"push", "--token", T},
        {"push", "--auth-token", T},
        {"push", "/authToken", T},
        {"push", "--authToken", "--", T},
        {"push", T},
        {T},
        {"push", "--file", "app.pkg", T},
        {"push", "--token=" + T},
        {"push", "--token:" + T},
        {"push", "/authToken:" + T},
        {"manifest", "verify", "--verbose=" + T},
        {"manifest", "verify", "--dir", "x", "--authToken", T},
        {"package", "--strip:" + T},
        // The forms masked by name before still are.
        {"manifest", "verify", "-a", T},
        {"manifest", "verify", "--AUTHTOKEN=" + T},
        {"manifest", "verify", "-A" + T},
        {"manifest", "verify", "--password", T},
        {"manifest", "verify", "-w:" + T},
    };
    for (const auto& args : forms) {
        const auto runs = RunBothWays(args);
        for (const auto& [how, result] : runs) {
            SCOPED_TRACE(ScriptLine(args) + how);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_FALSE(HoldsAPieceOf(result.out, T)) << result.out;
            EXPECT_FALSE(HoldsAPieceOf(result.err, T)) << result.err;
        }
        EXPECT_NE(runs[0].second.out.find("args: "), std::string::npos);
    }
}

TEST(SecretArguments, TheEchoShowsStarsInPlaceOfTheTokenAndOfAUrlPassword) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"push", "--token", kToken}, "args: push --token ***"},
        {{"push", "--token=" + kToken}, "args: push --token=***"},
        {{"push", "--authToken", "--", kToken}, "args: push --authToken *** ***"},
        {{"push", "--host", "https://ciuser:S3cret@host"}, "args: push --host https://ciuser:***@host"},
        {{"push", "--host=https://ciuser:S3cret@host:8443/"},
         "args: push --host=https://ciuser:***@host:8443/"},
        // Where --host is no option, the error that quotes its value hides what the echo hides.
        {{"manifest", "verify", "--host", "ciuser:S3cret@host"},
         "args: manifest verify --host ciuser:***@host"},
    };
    for (const auto& [args, echo] : cases) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), KelvanePath());
        const auto result = RunProcess(argv);
        EXPECT_TRUE(HasLine(result.out, echo)) << result.out;
        for (const auto* stream : {&result.out, &result.err})
            EXPECT_EQ(stream->find("S3cret"), std::string::npos) << *stream;
    }
    // In a script line, a URL password stays out of the errors too.
    ProcessOptions script;
    script.input = "manifest verify https://ciuser:S3cret@host\n";
    const auto scripted = RunProcess({KelvanePath()}, script);
    EXPECT_EQ(scripted.exitCode, 1);
    EXPECT_NE(scripted.err.find("'https://ciuser:***@host'"), std::string::npos) << scripted.err;
    for (const auto* stream : {&scripted.out, &scripted.err})
        EXPECT_EQ(stream->find("S3cret"), std::string::npos) << *stream;
}

// A token given where a path belongs is not repeated by the command's own "not found" line.
TEST(SecretArguments, ATokenGivenAsAPathIsNotRepeatedByTheNotFoundLines) {
    const std::string other = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    const std::string manifest = std::string("No manifest file '***") +
                                 static_cast<char>(std::filesystem::path::preferred_separator) +
                                 "vorn-manifest.json' found";
    const std::tuple<std::vector<std::string>, int, std::string> cases[] = {
        {{"push", "--file", kToken, "--authToken", other, "--host", "https://127.0.0.1:9"},
         2,
         "App package '***' not found"},
        {{"manifest", "verify", "--dir", kToken}, 1, manifest},
        {{"package", "--dir", kToken}, 1, manifest},
    };
    for (const auto& [args, code, line] : cases) {
        SCOPED_TRACE(ScriptLine(args));
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), KelvanePath());
        const auto result = RunProcess(argv);
        EXPECT_EQ(result.exitCode, code);
        EXPECT_TRUE(HasLine(result.out, line)) << result.out;
        EXPECT_FALSE(HoldsAPieceOf(result.out, kToken)) << result.out;
        EXPECT_FALSE(HoldsAPieceOf(result.err, kToken)) << result.err;
    }
}

// Every spelling the parser takes for the token option hides its value, even one that is no
// well-formed token; and the password in --host, with or without a scheme, readable as an address
// or not. Neither reaches either stream, on the command line or in script mode.
TEST(SecretArguments, EverySpellingOfASecretOptionHidesItsValue) {
    // One stray character, and no well-formed token inside: only the option's name hides it.
    const std::string stray = kToken.substr(0, 30) + "+" + kToken.substr(30);
    const std::string pw = "S3cretPassw0rdXyzQ";
    const std::string odd = "S3cret/Passw0rd?Xyz#Q";  // ends the authority early for a plain reader
    const std::string at = "@127.0.0.1:9";
    const bool slashOptions = std::filesystem::path::preferred_separator == '\\';
    struct Case {
        std::vector<std::string> args;  // after "push --file none.pkg"
        std::string secret;
        int code;
        bool slash = false;  // a spelling only the Windows parser takes
    };
    const std::vector<Case> cases = {
        {{"--authToken", stray}, stray, 1},
        {{"--authToken=" + stray}, stray, 1},
        {{"--authToken:" + stray}, stray, 1},
        {{"-a", stray}, stray, 1},
        {{"-a" + stray}, stray, 1},
        {{"-a:" + stray}, stray, 1},
        {{"/authToken", stray}, stray, 1, true},
        {{"/authToken:" + stray}, stray, 1, true},
        {{"/a", stray}, stray, 1, true},
        {{"/a:" + stray}, stray, 1, true},
        {{"-a", kToken, "--host", "bob:" + pw + at}, pw, 2},
        {{"-a", kToken, "--host=bob:" + pw + at}, pw, 2},
        {{"-a", kToken, "-h", "bob:" + pw + at}, pw, 2},
        {{"-a", kToken, "-hbob:" + pw + at}, pw, 2},
        {{"-a", kToken, "--host", "https://bob:" + pw + at}, pw, 2},
        {{"-a", kToken, "--host", "https://ci:" + odd + "@portal.test"}, odd, 1},
        {{"-a", kToken, "--host", "ci:" + odd + "@portal.test"}, odd, 1},
        {{"-a", kToken, "/host", "bob:" + pw + at}, pw, 2, true},
        {{"-a", kToken, "/host:bob:" + pw + at}, pw, 2, true},
    };
    for (const auto& c : cases) {
        if (c.slash && !slashOptions) continue;
        std::vector<std::string> args = {"push", "--file", "none.pkg"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto runs = RunBothWays(args);
        for (const auto& [how, result] : runs) {
            SCOPED_TRACE(ScriptLine(args) + how);
            EXPECT_EQ(result.exitCode, c.code) << result.out << result.err;
            // Taken as the option it spells, not refused by the parse.
            const char* line = c.code == 2         ? "App package 'none.pkg' not found"
                               : c.secret == stray ? "Invalid token provided"
                                                   : "is not a valid absolute URI";
            EXPECT_NE((result.out + result.err).find(line), std::string::npos) << result.out << result.err;
            for (const auto& secret : {c.secret, kToken}) {
                EXPECT_FALSE(HoldsAPieceOf(result.out, secret)) << result.out;
                EXPECT_FALSE(HoldsAPieceOf(result.err, secret)) << result.err;
            }
        }
    }
}
