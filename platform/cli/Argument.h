/*
 * Ties a command's positional value to a C++ type, so code holding an ArgumentBase can name that
 * type and test a token without knowing T.
 */
#pragma once

#include <functional>
#include <string>

#include "platform/cli/Symbol.h"
#include "platform/cli/ValueConversion.h"

namespace kelvane::cli {

// A positional value of a command, taking exactly one token.
class ArgumentBase : public Symbol {
  public:
    virtual const char* TypeName() const = 0;
    virtual bool Accepts(const std::string& token) const = 0;

  protected:
    using Symbol::Symbol;
};

template <class T>
class Argument : public ArgumentBase {
  public:
    Argument(std::string name, std::string description)
        : ArgumentBase(std::move(name), std::move(description)) {}

    // Empty until assigned, and calling an empty std::function throws, so test it first.
    std::function<T()> DefaultValueFactory;

    const char* TypeName() const override { return ValueTypeName<T>(); }
    // Performs the full conversion but keeps only whether it succeeded.
    bool Accepts(const std::string& token) const override { return ConvertToken<T>(token).has_value(); }
};

}  // namespace kelvane::cli
