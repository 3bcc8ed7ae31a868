/*
 * Turns the outcome of ended work into an exit code or a rethrown error.
 */
#include "platform/os/InterruptWatcher.h"

#include "platform/os/OperationCanceledError.h"

namespace kelvane::os::detail {

int EndedWorkCode(const std::exception_ptr& error, int code, int stoppedCode) {
    if (!error) return code;
    // With stoppedCode 0 no stop was requested, so even a cancellation error propagates.
    if (stoppedCode != 0) {
        try {
            std::rethrow_exception(error);
        } catch (const OperationCanceledError&) {
            return stoppedCode;
        }
    }
    std::rethrow_exception(error);
}

}  // namespace kelvane::os::detail
