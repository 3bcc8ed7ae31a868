#pragma once

#include <optional>
#include <string>
#include <string_view>

// The textual rules of HTTP that more than one layer checks or shows.
namespace kelvane::http {

// A token character (method names, header names, the parts of a User-Agent product).
bool IsTokenChar(char c);
// One or more token characters.
bool IsToken(std::string_view text);
// A header or trailer field value: no CR, LF or NUL, which would end the field or hide another.
bool IsFieldValue(std::string_view text);
// Why a header or trailer field line, its line end removed, breaks HTTP, if it does: a CR, LF or
// NUL of its own, or a fold (a line starting with a blank continues the field before it).
std::optional<std::string_view> FieldLineFault(std::string_view line);

// The URI as logs and error messages show it: scheme, host, port and path. User information, the
// query and the fragment are left out, since any of them can carry a credential; a malformed URI
// shows as "(malformed URI)".
std::string UriForDisplay(std::string_view uri);

}  // namespace kelvane::http
