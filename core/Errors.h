#pragma once

// The error kinds every subsystem raises, each carrying the exact message of its situation.
// An argument error may name the parameter at fault; its full text (what()) then ends in the
// parameter note " (Parameter 'name')", and Message() gives the message without the note.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace kelvane::core {

// A caller handed an argument that the operation cannot take.
class ArgumentError : public std::invalid_argument {
  public:
    explicit ArgumentError(const std::string& message) : std::invalid_argument(message), message_(message) {}
    ArgumentError(const std::string& message, std::string paramName)
        : std::invalid_argument(message + " (Parameter '" + paramName + "')"),
          message_(message),
          paramName_(std::move(paramName)) {}

    // The message without the parameter note.
    const std::string& Message() const noexcept { return message_; }
    const std::optional<std::string>& ParamName() const noexcept { return paramName_; }

  private:
    std::string message_;
    std::optional<std::string> paramName_;
};

// A required argument was absent.
class ArgumentMissingError : public ArgumentError {
  public:
    static constexpr const char* StandardMessage = "Value cannot be null.";

    explicit ArgumentMissingError(std::string paramName)
        : ArgumentError(StandardMessage, std::move(paramName)) {}
    ArgumentMissingError(std::string paramName, const std::string& message)
        : ArgumentError(message, std::move(paramName)) {}
};

// Text or data that does not have the expected form.
class FormatError : public std::runtime_error {
  public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

// An operation that the object's state does not allow, or an internal guard that tripped.
class InvalidStateError : public std::logic_error {
  public:
    explicit InvalidStateError(const std::string& message) : std::logic_error(message) {}
};

// A conversion between two types or forms that is not offered.
class UnsupportedConversionError : public std::runtime_error {
  public:
    explicit UnsupportedConversionError(const std::string& message) : std::runtime_error(message) {}
};

// A file, directory or other named thing that does not exist.
class NotFoundError : public std::runtime_error {
  public:
    explicit NotFoundError(const std::string& message) : std::runtime_error(message) {}
};

// Reading or writing failed.
class IoError : public std::runtime_error {
  public:
    explicit IoError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kelvane::core
