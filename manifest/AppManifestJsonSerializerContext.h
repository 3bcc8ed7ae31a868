#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "manifest/AppManifestJson.h"
#include "platform/json/JsonReader.h"

namespace kelvane::manifest::AppManifestJson {

// The JSON form of the manifest: camel-case keys matched exactly, unknown keys skipped with their
// whole value, the later of two equal keys winning, no comments, no trailing commas, nesting up to
// 64, null accepted for every text, list and sub-object (the member becomes absent); written
// compact in declaration order, absent members left out.
class AppManifestJsonSerializerContext {
  public:
    // The one shared context; read-only, usable from any thread.
    static const AppManifestJsonSerializerContext& Default();

    const json::JsonReaderOptions& ReaderOptions() const noexcept { return options_; }

    // The largest document read, in bytes; readers of a manifest refuse a larger one before they
    // read it, with DocumentTooLarge().
    static constexpr std::size_t MaxDocumentSize = 16 * 1024 * 1024;
    static json::JsonException DocumentTooLarge();

    // Reads a whole document: a manifest, or none when the document is the literal null. Malformed
    // JSON, a wrong JSON type or excess nesting raise json::JsonException (with the path, line and
    // byte position); a malformed identifier in the settings raises core::FormatError and an
    // unknown picker behaviour a bare json::JsonException. No partial manifest is ever returned.
    // The bytes must be UTF-8 (one byte-order mark allowed) and no more than MaxDocumentSize; any
    // other bytes raise a bare json::JsonException naming the encoding or the first bad byte.
    std::optional<AppManifest> Deserialize(std::string_view json) const;

    // The manifest as one compact line. A role-or-member picker whose behaviour is not one of the
    // five named ones raises json::JsonException and no text is returned.
    std::string Serialize(const AppManifest& manifest) const;

  private:
    AppManifestJsonSerializerContext() = default;

    json::JsonReaderOptions options_{.AllowComments = false, .AllowTrailingCommas = false, .MaxDepth = 64};
};

}  // namespace kelvane::manifest::AppManifestJson
