#include "platform/cli/OptionStyle.h"

namespace kelvane::cli {

std::vector<std::string> Spellings(const std::string& name) {
    std::vector<std::string> spellings{name};
    const auto dashes = name.find_first_not_of('-');
    if (TakesSlashOptions() && dashes != 0 && dashes != std::string::npos)
        spellings.push_back("/" + name.substr(dashes));
    return spellings;
}

}  // namespace kelvane::cli
