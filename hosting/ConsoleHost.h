#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/apphost/Host.h"
#include "platform/cli/Command.h"

namespace kelvane::hosting {

// Runs the tool's command lines inside the application host.
class ConsoleHost {
  public:
    // Starts the host, runs the process arguments as one command line (with the banner unless
    // a help form is among them) or, when standard input is redirected and no arguments are
    // given, one command line per input line until a line gives a code above 0; stops the host
    // in every case and gives the exit code. The host is not disposed here.
    static int RunAsync(apphost::Host& host, const std::vector<std::string>& args,
                        std::string_view bannerText, const cli::RootCommand& rootCommand);
    // The same over the given lines and redirection, in place of standard input's.
    static int RunAsync(apphost::Host& host, const std::vector<std::string>& args,
                        std::string_view bannerText, const cli::RootCommand& rootCommand, std::istream& input,
                        bool inputRedirected);

    // The banner text in block letters and the description under it; nothing when standard
    // output is redirected.
    static void ShowBanner(std::string_view text, std::optional<std::string_view> description);

    // A script line as it is run: Unicode form C, white space removed at both ends.
    static std::string PrepareScriptLine(std::string_view line);
};

}  // namespace kelvane::hosting
