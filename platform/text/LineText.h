#pragma once

#include <string>
#include <string_view>

namespace kelvane::text {

// Text from outside (a server's message, say) made safe to show on one console line: CR, LF,
// tab and NUL become \r, \n, \t and \0; other C0 controls and DEL \x1b-style escapes; C1
// controls, the line and paragraph separators and the invisible characters (IsInvisible: the
// bidirectional controls that reorder a line on screen, zero-width characters, ...) \u0085-style
// escapes, \U000e0041-style beyond U+FFFF; a byte that is not part of valid UTF-8 \x80-style.
// Nothing is dropped or cut. A backslash stays as it is, so the result comes back unchanged from a
// second pass: a text that a lower layer escaped already can be escaped again where it is shown,
// and never doubles.
std::string EscapeToOneLine(std::string_view text);

}  // namespace kelvane::text
