#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/cli/Symbol.h"
#include "platform/cli/ValueConversion.h"

namespace kelvane::cli {

// An option of a command: its name ("--file"), its aliases ("-f"), and how many values it takes.
class OptionBase : public Symbol {
  public:
    const std::vector<std::string>& Aliases() const { return aliases_; }
    ArgumentArity Arity() const { return arity_; }
    // A boolean option: given alone it means true, and it also takes "true" or "false".
    virtual bool IsBoolean() const = 0;
    virtual const char* TypeName() const = 0;
    // The value of a token, checked without keeping it.
    virtual bool Accepts(const std::string& token) const = 0;
    // True when the name or one of the aliases is exactly `token`.
    bool HasNameOrAlias(const std::string& token) const;

  protected:
    OptionBase(std::string name, std::vector<std::string> aliases, std::string description,
               ArgumentArity arity)
        : Symbol(std::move(name), std::move(description)), aliases_(std::move(aliases)), arity_(arity) {}

  private:
    std::vector<std::string> aliases_;
    ArgumentArity arity_;
};

template <class T>
class Option : public OptionBase {
  public:
    Option(std::string name, std::vector<std::string> aliases, std::string description)
        : OptionBase(std::move(name), std::move(aliases), std::move(description),
                     std::is_same_v<T, bool> ? ArgumentArity::ZeroOrOne : ArgumentArity::ExactlyOne) {}

    // Gives the value used when the option is absent from a parse.
    std::function<T()> DefaultValueFactory;

    bool IsBoolean() const override { return std::is_same_v<T, bool>; }
    const char* TypeName() const override { return ValueTypeName<T>(); }
    bool Accepts(const std::string& token) const override { return ConvertToken<T>(token).has_value(); }
};

inline bool OptionBase::HasNameOrAlias(const std::string& token) const {
    if (token == Name()) return true;
    for (const auto& alias : aliases_)
        if (alias == token) return true;
    return false;
}

}  // namespace kelvane::cli
