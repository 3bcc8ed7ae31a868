#pragma once

#include <string>
#include <string_view>

namespace kelvane::text {

// Text from outside (a server's message, say) made safe to show on one console line: CR, LF,
// tab and NUL become \r, \n, \t and \0; other C0 controls and DEL \x1b-style escapes; C1
// controls and the line and paragraph separators \u0085-style escapes; a byte that is not part
// of valid UTF-8 \x80-style. Nothing is dropped or cut. A backslash stays as it is, so the result
// comes back unchanged from a second pass: a text that a lower layer escaped already can be
// escaped again where it is shown, and never doubles.
std::string EscapeToOneLine(std::string_view text);

}  // namespace kelvane::text
