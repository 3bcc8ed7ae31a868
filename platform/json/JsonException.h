#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace kelvane::json {

// Where a JSON error lies: the path of the offending value ("$.package.server.deploy[1]"),
// its line and its byte position within that line, both counted from 1.
struct JsonLocation {
    std::string Path;
    std::size_t LineNumber = 1;
    std::size_t BytePositionInLine = 1;
};

// A JSON syntax, nesting, type or conversion error. Errors of the reader carry their location,
// which the message names too; a converter may raise one with a bare message.
class JsonException : public std::runtime_error {
  public:
    explicit JsonException(const std::string& message);
    JsonException(const std::string& problem, JsonLocation location);

    const std::optional<JsonLocation>& Location() const noexcept { return location_; }

  private:
    std::optional<JsonLocation> location_;
};

}  // namespace kelvane::json
