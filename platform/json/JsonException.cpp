/*
 * Builds the text of JSON errors, adding path, line and byte when a location is given.
 */
#include "platform/json/JsonException.h"

#include <fmt/format.h>

namespace kelvane::json {

JsonException::JsonException(const std::string& message) : std::runtime_error(message) {}

// The base is built first, so the message reads the path before the move empties it.
JsonException::JsonException(const std::string& problem, JsonLocation location)
    : std::runtime_error(fmt::format("{} (path {}, line {}, byte {})", problem, location.Path,
                                     location.LineNumber, location.BytePositionInLine)),
      location_(std::move(location)) {}

}  // namespace kelvane::json
