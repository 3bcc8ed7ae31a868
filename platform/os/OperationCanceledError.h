#pragma once

#include <stdexcept>

namespace kelvane::os {

// Work that gave up because its stop token was triggered. One type for the whole program, so that
// a cancellation raised by the host or its services is recognised by the command runner too.
class OperationCanceledError : public std::runtime_error {
  public:
    OperationCanceledError() : std::runtime_error("The operation was canceled.") {}
};

}  // namespace kelvane::os
