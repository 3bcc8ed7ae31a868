#pragma once

// The JSON form of every identifier type: one JSON string. Reading takes the string's raw bytes
// (escapes unresolved), so an identifier in its usual hyphenated form is read without building
// any text; writing gives the canonical 36-character text.

#include <span>
#include <string_view>

#include "core/VornGuid.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"

namespace kelvane::core {

// What every JsonVornGuidConverter<T> shares; the kind tag plays no part anywhere.
class JsonVornGuidConverterBase {
  public:
    // The identifier of the reader's current string token, from its raw bytes.
    static VornGuid ReadVornGuid(const json::JsonReader& reader);
    // The identifier of a string value delivered in several byte ranges, in order. A value of at
    // most 64 bytes is joined on the stack; a longer one has its leading JSON white space skipped
    // and must then hold at most 1024 bytes, else FormatError "VornGuid: bad decode".
    static VornGuid ReadVornGuid(std::span<const std::string_view> ranges);
    // The hyphenated byte form (36 bytes, the 37th if any not a hexadecimal digit, the rest not
    // looked at), else the bytes decoded as UTF-8 and parsed as any identifier text; else
    // FormatError "Guid: bad decode".
    static VornGuid ConvertGuid(std::string_view bytes);
    // The canonical text as one JSON string.
    static void WriteValue(json::JsonWriter& writer, VornGuidValue value);

  protected:
    // FormatError "VornGuid: Wrong Type" unless the current token is a string.
    static void RequireString(const json::JsonReader& reader);
};

template <VornGuidLike T>
class JsonVornGuidConverter : public JsonVornGuidConverterBase {
  public:
    // Reads the reader's current token and leaves the reader on it. A token that is not a string
    // (null included) raises FormatError "VornGuid: Wrong Type".
    T Read(const json::JsonReader& reader) const {
        RequireString(reader);
        return T(ReadVornGuid(reader).GetValue());
    }

    void Write(json::JsonWriter& writer, const T& value) const { WriteValue(writer, value.GetValue()); }
};

}  // namespace kelvane::core
