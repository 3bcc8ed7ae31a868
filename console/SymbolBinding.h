#pragma once

#include <memory>
#include <optional>

#include "core/Errors.h"
#include "platform/cli/Argument.h"
#include "platform/cli/Option.h"
#include "platform/cli/ParseResult.h"

namespace kelvane::console {

// Reads the value of one option or argument from a parse result.
template <class T>
class SymbolBinding {
  public:
    SymbolBinding() = default;
    SymbolBinding(std::shared_ptr<cli::Option<T>> option) : symbol_(std::move(option)) {}
    SymbolBinding(std::shared_ptr<cli::Argument<T>> argument) : symbol_(std::move(argument)) {}

    const std::shared_ptr<cli::Symbol>& Symbol() const { return symbol_; }

    // The value given, else the symbol's default, else none.
    std::optional<T> GetValue(const cli::ParseResult& result) const {
        if (const auto* option = dynamic_cast<const cli::Option<T>*>(symbol_.get()))
            return result.GetValue(*option);
        if (const auto* argument = dynamic_cast<const cli::Argument<T>*>(symbol_.get()))
            return result.GetValue(*argument);
        throw core::InvalidStateError("SymbolBinding was not properly initialized.");
    }

    // The value given or the default; raises when there is neither.
    T GetRequiredValue(const cli::ParseResult& result) const {
        auto value = GetValue(result);
        if (!value) throw core::InvalidStateError(symbol_->Name() + " is required but was not provided.");
        return std::move(*value);
    }

  private:
    std::shared_ptr<cli::Symbol> symbol_;
};

}  // namespace kelvane::console
