#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/cli/Argument.h"
#include "platform/cli/Option.h"
#include "platform/cli/SecretMask.h"

namespace kelvane::cli {

class ParseResult;

// What a command does when a parse selects it: gets the parse result and the run's stop
// token, gives the exit code.
using CommandAction = std::function<int(const ParseResult&, std::stop_token)>;

// A command of the tree: its options, its positional arguments, its subcommands and an action.
class Command {
  public:
    explicit Command(std::string name, std::string description = "");
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Description() const { return description_; }

    void Add(std::shared_ptr<OptionBase> option) { options_.push_back(std::move(option)); }
    void Add(std::shared_ptr<ArgumentBase> argument) { arguments_.push_back(std::move(argument)); }
    void Add(std::shared_ptr<Command> subcommand) { subcommands_.push_back(std::move(subcommand)); }
    void SetAction(CommandAction action) { action_ = std::move(action); }

    const std::vector<std::shared_ptr<OptionBase>>& Options() const { return options_; }
    const std::vector<std::shared_ptr<ArgumentBase>>& Arguments() const { return arguments_; }
    const std::vector<std::shared_ptr<Command>>& Subcommands() const { return subcommands_; }
    const CommandAction& Action() const { return action_; }

    // The option of this command that has `token` as its name or an alias, or null.
    const OptionBase* FindOption(const std::string& token) const;
    const Command* FindSubcommand(const std::string& token) const;

  private:
    std::string name_;
    std::string description_;
    std::vector<std::shared_ptr<OptionBase>> options_;
    std::vector<std::shared_ptr<ArgumentBase>> arguments_;
    std::vector<std::shared_ptr<Command>> subcommands_;
    CommandAction action_;
};

// The top of a tree, named after the running executable unless a name is given. It also
// answers "--version" with its version text.
class RootCommand : public Command {
  public:
    explicit RootCommand(std::string description = "");
    RootCommand(std::string name, std::string description);

    const std::string& Version() const { return version_; }
    void SetVersion(std::string version) { version_ = std::move(version); }
    // Names whose values parse errors show as "***" (see MaskSecrets).
    const std::vector<std::string>& SecretNames() const { return secretNames_; }
    void SetSecretNames(std::vector<std::string> names) { secretNames_ = std::move(names); }
    // What parse errors hide of a text by its form alone (see MaskSecretText).
    const SecretFormMask& SecretForms() const { return secretForms_; }
    void SetSecretForms(SecretFormMask mask) { secretForms_ = std::move(mask); }
    // How errors show the arguments they quote, position by position; without one, MaskSecrets over
    // SecretNames. The program gives the one its argument echo uses, so that both hide the same.
    const ArgumentMask& ShownArguments() const { return shownArguments_; }
    void SetShownArguments(ArgumentMask mask) { shownArguments_ = std::move(mask); }

  private:
    std::string version_ = "0.0.0";
    std::vector<std::string> secretNames_;
    SecretFormMask secretForms_;
    ArgumentMask shownArguments_;
};

}  // namespace kelvane::cli
