#pragma once

#include <string>

namespace kelvane::cli {

// An option or an argument of a command.
class Symbol {
  public:
    virtual ~Symbol() = default;
    const std::string& Name() const { return name_; }
    const std::string& Description() const { return description_; }

  protected:
    Symbol(std::string name, std::string description)
        : name_(std::move(name)), description_(std::move(description)) {}

  private:
    std::string name_;
    std::string description_;
};

// How many values a symbol takes when it is given.
enum class ArgumentArity { ExactlyOne, ZeroOrOne };

}  // namespace kelvane::cli
