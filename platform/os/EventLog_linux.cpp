/*
 * Returns null because there is no Application event log here, so callers must check the pointer
 * before writing.
 */
#include "platform/os/EventLog.h"

namespace kelvane::os {

std::unique_ptr<IEventLog> OpenApplicationEventLog(std::string) {
    return nullptr;
}

}  // namespace kelvane::os
