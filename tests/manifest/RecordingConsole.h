#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hosting/IConsole.h"

namespace kelvane::testing {

// A console that keeps the lines written to it.
class RecordingConsole final : public hosting::IConsole, public hosting::IConsoleError {
  public:
    void WriteLine(std::string_view text = {}) override { Lines.emplace_back(text); }
    hosting::IConsoleError& Error() override { return *this; }

    std::vector<std::string> Lines;
};

}  // namespace kelvane::testing
