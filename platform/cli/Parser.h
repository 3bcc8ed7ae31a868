#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/Command.h"
#include "platform/cli/ParseResult.h"

namespace kelvane::cli {

// Parses an argument list (each argument one token, without the program name) against a tree.
// Besides the plain forms it reads a value joined to an option or alias by ":" or "=", a value
// written straight after a one-letter alias, "true"/"false" after a boolean option, the help
// forms "--help", "-h" (unless the command has its own "-h"), "/h", "-?" and "/?", "--version"
// on the root, and the directive "[suggest]" or "[suggest:<position>]" as the first token.
ParseResult Parse(const RootCommand& root, const std::vector<std::string>& arguments);

// Parses one command-line text: split into tokens, and a first token naming the program
// itself is taken as the root command.
ParseResult ParseCommandLine(const RootCommand& root, std::string_view commandLine);

}  // namespace kelvane::cli
