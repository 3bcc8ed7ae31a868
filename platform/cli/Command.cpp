/*
 * Looks up a command's options and subcommands by exact, case-sensitive token, giving pointers
 * that the command still owns, and names the root command after the program.
 */
#include "platform/cli/Command.h"

#include "platform/os/PathText.h"
#include "platform/os/ProgramDirectory.h"

namespace kelvane::cli {

Command::Command(std::string name, std::string description)
    : name_(std::move(name)), description_(std::move(description)) {}

const OptionBase* Command::FindOption(const std::string& token) const {
    // The first match in the order of adding wins.
    for (const auto& option : options_)
        if (option->HasNameOrAlias(token)) return option.get();
    return nullptr;
}

const Command* Command::FindSubcommand(const std::string& token) const {
    for (const auto& subcommand : subcommands_)
        if (subcommand->Name() == token) return subcommand.get();
    return nullptr;
}

// The stem drops the directory and the last extension: "/opt/tool.exe" names the root "tool".
RootCommand::RootCommand(std::string description)
    : RootCommand(os::PathToUtf8(os::ProgramPath().stem()), std::move(description)) {}

RootCommand::RootCommand(std::string name, std::string description)
    : Command(std::move(name), std::move(description)) {}

}  // namespace kelvane::cli
