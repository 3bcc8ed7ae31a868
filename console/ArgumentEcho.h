#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::console {

// "args: " and the arguments joined by single blanks, with the value of every secret-bearing
// name ("--password", "-w", "--authToken", "-a") shown as "***", whether it follows the name
// or is joined to it by ":" or "=" (or written straight after "-a" or "-w"). The names match in
// any letter case, so that a mistyped option never puts a token into a CI log. Whatever the
// name, or with none, a developer token and the password of a URL show as "***" too, and so does
// the password in the value of "--host" or "-h", which is read as the portal's address with or
// without a scheme. Where slash options are taken, "/authToken", "/a", "/host" and the others
// count as the names. Each argument is shown on the line with its controls escaped.
std::string ArgumentEcho(const std::vector<std::string>& args);

// The arguments, one for one, as the echo and the parser's errors show them: masked as the echo
// describes, not yet escaped.
std::vector<std::string> MaskArguments(const std::vector<std::string>& args);

// The names whose values are never shown, in the echo or in the parser's errors.
const std::vector<std::string>& SecretArgumentNames();

// The text with every developer token in it shown as "***": each longest run of token
// characters that is a well-formed token, wherever it stands ("--token=T", "'T'", "T").
std::string MaskDeveloperTokens(std::string_view text);

// An argument's value as a line of the program may repeat it ("App package '...' not found"):
// URL passwords and developer tokens shown as "***", as in the echo, and controls escaped.
std::string ShownArgument(std::string_view value);

// The names whose value is the portal's address.
const std::vector<std::string>& AddressArgumentNames();

// A portal address as given, with the password hidden that the portal connection reads in it
// ("bob:***@host:8443", "https://bob:***@host"); where it cannot be read as an address, everything
// from the start of its authority to its last "@".
std::string ShownAddress(std::string_view value);

}  // namespace kelvane::console
