// Test executables write their output unchanged: in text mode every line of the test list would end
// in "\r\n", and test discovery would take the "\r" as part of the names.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {
[[maybe_unused]] const int kBinaryStdout = _setmode(_fileno(stdout), _O_BINARY);
}
