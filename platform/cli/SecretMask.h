#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::cli {

inline constexpr const char* SecretMask = "***";

// Hides what a text holds that is secret by its form alone, whatever name it stands under (a
// developer token, say). The program supplies it: only the program knows what its secrets look
// like. It gives the text unchanged when the text holds none.
using SecretFormMask = std::function<std::string(std::string_view)>;

// The arguments as they may be shown, one for one, with what is secret in them hidden.
using ArgumentMask = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

// The arguments with the value of every secret-bearing name shown as "***": the argument right
// after the name (names are looked for in the copy as it is being masked, so a masked argument
// never counts as a name), and a value joined to the name by ":" or "=" (or written straight
// after a one-letter name such as "-a"), shown as the name, the separator if any and "***".
// Names match in any ASCII letter case ("--AUTHTOKEN", "-A"), and show as typed, under each of
// their spellings (see Spellings: "/authToken" and "/a" where slash options are taken). Then every
// argument goes through MaskSecretText.
std::vector<std::string> MaskSecrets(const std::vector<std::string>& args,
                                     const std::vector<std::string>& names,
                                     const SecretFormMask& formMask = {});

// One argument with a value joined to a secret-bearing name masked; other arguments unchanged.
std::string MaskJoinedSecret(const std::string& arg, const std::vector<std::string>& names);

// Where the value starts in an argument that joins it to the name (one spelling, matched in any
// ASCII letter case): after ":" or "=", or straight after a one-letter name such as "-a"; nothing
// when the argument is not so written.
std::optional<std::size_t> JoinedValueStart(std::string_view arg, std::string_view name);

// The text with the password of user information in every URL it holds shown as "***"
// ("https://ci:***@host"), as the URI parser reads the URL (which runs to the next blank or
// control character); a URL it cannot read shows "***" from the start of its authority to its last
// "@" ("https://***@host"). Then what the form mask hides.
std::string MaskSecretText(std::string_view text, const SecretFormMask& formMask = {});

}  // namespace kelvane::cli
