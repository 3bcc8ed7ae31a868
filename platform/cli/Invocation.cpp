#include "platform/cli/Invocation.h"

#include <memory>

#include "platform/text/LineText.h"

namespace kelvane::cli {

int Invoke(const ParseResult& result, const InvocationConfiguration& configuration) {
    auto& out = *configuration.Out;
    auto& err = *configuration.Err;
    if (const auto& suggestions = result.Suggestions()) {
        for (const auto& suggestion : *suggestions) out << suggestion << '\n';
        return 0;
    }
    if (result.IsHelpRequested()) {
        out << result.HelpText() << std::flush;
        return 0;
    }
    if (result.IsVersionRequested()) {
        out << result.Root().Version() << '\n' << std::flush;
        return 0;
    }
    const auto& action = result.CommandResult().Action();
    if (!result.Errors().empty() || !action) {
        for (const auto& error : result.Errors()) err << error << '\n';
        err << std::flush;
        out << result.HelpText() << std::flush;
        return 1;
    }
    // An action that outlives its grace keeps running on its own, so it gets its own copy.
    auto ownResult = std::make_shared<const ParseResult>(result);
    try {
        return os::InterruptWatcher::Run(
            [ownResult, action](std::stop_token token) { return action(*ownResult, token); },
            configuration.Grace);
    } catch (const OperationCanceledError&) {
        return 1;
    } catch (const std::exception& error) {
        err << "Unhandled exception:\n" << text::EscapeToOneLine(error.what()) << '\n' << std::flush;
        return 1;
    } catch (...) {
        err << "Unhandled exception:\nan error of unknown type\n" << std::flush;
        return 1;
    }
}

}  // namespace kelvane::cli
