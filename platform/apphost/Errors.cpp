/*
 * Builds the exception for options that failed validation, with one message made from the failures
 * and the separate list kept for handlers.
 */
#include "platform/apphost/Errors.h"

namespace kelvane::apphost {

namespace {
std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += "; ";
        text += part;
    }
    return text;
}
}  // namespace

// Join must read failures before the move below; base classes are initialised ahead of members,
// which guarantees it.
OptionsValidationError::OptionsValidationError(std::string optionsName, std::string optionsType,
                                               std::vector<std::string> failures)
    : std::runtime_error(Join(failures)),
      optionsName_(std::move(optionsName)),
      optionsType_(std::move(optionsType)),
      failures_(std::move(failures)) {}

}  // namespace kelvane::apphost
