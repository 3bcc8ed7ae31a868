#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::hosting {

// One setting as the settings debug view shows it.
struct DebugViewContext {
    std::string_view Path;                  // full colon-separated key from the top of the tree
    std::string_view Key;                   // its last segment
    std::optional<std::string_view> Value;  // absent for a section without a value
    const void* Provider = nullptr;         // the provider that supplied the value
};

// The value to show for one setting: secrets become "[REDACTED]", a connection string that cannot be
// read "[INVALID]", a blank value nothing.
std::string DebugViewRedactor(const DebugViewContext& context);

// Whether a key segment names a secret: it ends, ignoring case, in "token", "secret", "key", "pwd"
// or "password". Every setting at or below such a segment is redacted.
bool IsSecretKey(std::string_view key);

}  // namespace kelvane::hosting
