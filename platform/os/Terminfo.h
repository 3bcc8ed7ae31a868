#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::os {

// The status-line strings of a compiled terminal description, used to set a window title.
struct TitleSequence {
    std::string Begin;  // to the status line
    std::string End;    // back from it
};

// Reads the title strings from the bytes of a compiled terminal description; absent when the
// description is malformed or defines no usable sequence.
std::optional<TitleSequence> ReadTitleSequence(std::string_view compiled);

// Where the compiled description of the terminal `term` may live, in search order. Empty when the
// name could leave the description folders.
std::vector<std::string> TerminfoCandidates(std::string_view term, const char* terminfo, const char* home,
                                            const char* terminfoDirs);

// Title text safe to put inside a control sequence: control characters are dropped.
std::string SanitizeTitle(std::string_view title);

}  // namespace kelvane::os
