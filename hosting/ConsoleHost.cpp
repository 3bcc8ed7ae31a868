#include "hosting/ConsoleHost.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "hosting/IConsole.h"
#include "platform/banner/FigletRenderer.h"
#include "platform/cli/CommandLineStringSplitter.h"
#include "platform/cli/Invocation.h"
#include "platform/cli/Parser.h"
#include "platform/os/CHandle.h"
#include "platform/os/ConsoleOutput.h"
#include "platform/os/Terminal.h"

namespace kelvane::hosting {
namespace {

// The forms that suppress the banner: whole arguments, compared exactly.
bool AsksForHelp(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "-?"; });
}

std::string ToFormC(std::string_view text) {
    utf8proc_uint8_t* mapped = nullptr;
    auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                               static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                               static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    os::CMemory<utf8proc_uint8_t> composed(mapped);
    if (length < 0) return std::string(text);  // not UTF-8: left as read
    return std::string(reinterpret_cast<const char*>(composed.get()), static_cast<size_t>(length));
}

int RunScript(const cli::RootCommand& rootCommand, std::istream& input) {
    int exitCode = 0;
    std::string line;
    while (std::getline(input, line)) {
        auto text = ConsoleHost::PrepareScriptLine(line);
        if (text.empty() || text.front() == '#') continue;
        exitCode = cli::Invoke(cli::ParseCommandLine(rootCommand, text));
        if (exitCode > 0) break;
    }
    // Standard input reads through the C stream, which keeps a read error to itself: without
    // this check such an error would end the script as if the input had ended.
    bool failed = input.bad() || (&input == &std::cin && std::ferror(stdin) != 0);
    if (failed) throw std::ios_base::failure("Reading standard input failed");
    return exitCode;
}

}  // namespace

std::string ConsoleHost::PrepareScriptLine(std::string_view line) {
    return cli::TrimWhiteSpace(ToFormC(line));
}

int ConsoleHost::RunAsync(apphost::Host& host, const std::vector<std::string>& args,
                          std::string_view bannerText, const cli::RootCommand& rootCommand) {
    return RunAsync(host, args, bannerText, rootCommand, std::cin,
                    os::IsRedirected(os::StandardStream::Input));
}

int ConsoleHost::RunAsync(apphost::Host& host, const std::vector<std::string>& args,
                          std::string_view bannerText, const cli::RootCommand& rootCommand,
                          std::istream& input, bool inputRedirected) {
    host.StartAsync();
    int exitCode = 0;
    std::exception_ptr error;
    try {
        // With arguments the tool runs them, whatever standard input is: a CI job that gives its
        // command on the command line must never quietly run nothing.
        if (args.empty() && inputRedirected) {
            exitCode = RunScript(rootCommand, input);
        } else {
            if (!AsksForHelp(args)) ShowBanner(bannerText, rootCommand.Description());
            exitCode = cli::Invoke(cli::Parse(rootCommand, args));
        }
    } catch (...) {
        error = std::current_exception();
    }
    host.StopAsync();
    if (error) std::rethrow_exception(error);
    return exitCode;
}

void ConsoleHost::ShowBanner(std::string_view text, std::optional<std::string_view> description) {
    if (os::IsRedirected(os::StandardStream::Output)) return;
    std::string block;
    for (const auto& row : banner::RenderFiglet(banner::FigletFont::Standard(), text, os::TerminalWidth()))
        block += row + "\n";
    os::WriteText(stdout, block);
    std::fflush(stdout);
    if (description && !description->empty()) SystemConsole::Instance().WriteLine(*description);
}

}  // namespace kelvane::hosting
