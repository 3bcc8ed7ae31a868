#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/OperationCanceledError.h"

namespace kelvane::apphost {

// An operation that the object's state does not allow (a missing registration, a bad setting value).
class InvalidOperationError : public std::logic_error {
  public:
    explicit InvalidOperationError(const std::string& message) : std::logic_error(message) {}
};

// Use of an object after its disposal.
class ObjectDisposedError : public InvalidOperationError {
  public:
    explicit ObjectDisposedError(const std::string& objectName)
        : InvalidOperationError("The object '" + objectName + "' has been disposed."),
          objectName_(objectName) {}
    const std::string& ObjectName() const noexcept { return objectName_; }

  private:
    std::string objectName_;
};

// A wait or operation ended because its stop token was triggered.
using os::OperationCanceledError;

// A settings source that cannot be loaded (a file that is not valid JSON, a required file missing).
class ConfigurationError : public std::runtime_error {
  public:
    explicit ConfigurationError(const std::string& message) : std::runtime_error(message) {}
};

// Options that failed validation: the failures, joined by "; ", are the message.
class OptionsValidationError : public std::runtime_error {
  public:
    OptionsValidationError(std::string optionsName, std::string optionsType,
                           std::vector<std::string> failures);
    const std::string& OptionsName() const noexcept { return optionsName_; }
    const std::string& OptionsType() const noexcept { return optionsType_; }
    const std::vector<std::string>& Failures() const noexcept { return failures_; }

  private:
    std::string optionsName_;
    std::string optionsType_;
    std::vector<std::string> failures_;
};

}  // namespace kelvane::apphost
