#include "platform/cli/OptionStyle.h"

namespace kelvane::cli {

// "/abs/path" is a path here, never an option.
bool TakesSlashOptions() {
    return false;
}

}  // namespace kelvane::cli
