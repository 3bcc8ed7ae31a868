#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/cli/Argument.h"
#include "platform/cli/Command.h"
#include "platform/cli/Option.h"

namespace kelvane::cli {

class RootCommand;

// The outcome of one parse. It holds the values of that parse only; nothing is kept in the
// option objects, so parses never see each other's values.
class ParseResult {
  public:
    const RootCommand& Root() const { return *root_; }
    // The deepest command the tokens selected.
    const Command& CommandResult() const { return *command_; }
    // Parse errors, in the order they were found; empty when the line parsed.
    const std::vector<std::string>& Errors() const { return errors_; }
    bool IsHelpRequested() const { return helpRequested_; }
    bool IsVersionRequested() const { return versionRequested_; }
    // Set when the line began with the suggest directive: the completions to print.
    const std::optional<std::vector<std::string>>& Suggestions() const { return suggestions_; }
    // The help of CommandResult, filled when help was asked for or the line did not parse.
    const std::string& HelpText() const { return helpText_; }

    // The tokens given for a symbol in this parse, or null when it was not given.
    const std::vector<std::string>* Tokens(const Symbol& symbol) const;

    // The value given in this parse, else the symbol's default, else none.
    template <class T>
    std::optional<T> GetValue(const Option<T>& option) const {
        return ValueOf<T>(option, option.DefaultValueFactory);
    }
    template <class T>
    std::optional<T> GetValue(const Argument<T>& argument) const {
        return ValueOf<T>(argument, argument.DefaultValueFactory);
    }

  private:
    friend class ParseResultBuilder;

    template <class T, class Factory>
    std::optional<T> ValueOf(const Symbol& symbol, const Factory& defaultValue) const {
        const auto* tokens = Tokens(symbol);
        if (tokens != nullptr && !tokens->empty()) return ConvertToken<T>(tokens->back());
        if (defaultValue) return defaultValue();
        return std::nullopt;
    }

    const RootCommand* root_ = nullptr;
    const Command* command_ = nullptr;
    std::vector<std::string> errors_;
    bool helpRequested_ = false;
    bool versionRequested_ = false;
    std::optional<std::vector<std::string>> suggestions_;
    std::string helpText_;
    std::map<const Symbol*, std::vector<std::string>> values_;
};

}  // namespace kelvane::cli
