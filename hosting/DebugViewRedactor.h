#pragma once

#include <string>
#include <string_view>

#include "platform/apphost/Configuration.h"

namespace kelvane::hosting {

// One setting as the settings debug view shows it: its full path, last key segment, value (absent for
// a section without one) and the provider that supplied the value.
using DebugViewContext = apphost::ConfigurationDebugViewContext;

// The value to show for one setting: secrets become "[REDACTED]", a connection string that cannot be
// read "[INVALID]", a blank value nothing.
std::string DebugViewRedactor(const DebugViewContext& context);

// Whether a key segment names a secret: it ends, ignoring case, in "token", "secret", "key", "pwd"
// or "password". Every setting at or below such a segment is redacted.
bool IsSecretKey(std::string_view key);

}  // namespace kelvane::hosting
