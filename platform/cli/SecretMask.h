#pragma once

#include <string>
#include <vector>

namespace kelvane::cli {

inline constexpr const char* SecretMask = "***";

// The arguments with the value of every secret-bearing name shown as "***": the argument right
// after the name (names are looked for in the copy as it is being masked, so a masked argument
// never counts as a name), and a value joined to the name by ":" or "=" (or written straight
// after a one-letter name such as "-a"), shown as the name, the separator if any and "***".
// Names match in any ASCII letter case ("--AUTHTOKEN", "-A"), and show as typed.
std::vector<std::string> MaskSecrets(const std::vector<std::string>& args,
                                     const std::vector<std::string>& names);

// One argument with a value joined to a secret-bearing name masked; other arguments unchanged.
std::string MaskJoinedSecret(const std::string& arg, const std::vector<std::string>& names);

}  // namespace kelvane::cli
