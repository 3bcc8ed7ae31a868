#include "platform/cli/OptionStyle.h"

namespace kelvane::cli {

bool TakesSlashOptions() {
    return true;
}

}  // namespace kelvane::cli
