// Feeds arbitrary bytes to the manifest reader. A document either reads or raises one of the
// reader's errors; what reads and writes must read again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Errors.h"
#include "manifest/AppManifestJsonSerializerContext.h"
#include "platform/json/JsonException.h"

using kelvane::manifest::AppManifestJson::AppManifestJsonSerializerContext;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& context = AppManifestJsonSerializerContext::Default();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string written;
    try {
        const auto manifest = context.Deserialize(text);
        if (!manifest) return 0;
        written = context.Serialize(*manifest);
    } catch (const kelvane::json::JsonException&) {
        return 0;
    } catch (const kelvane::core::FormatError&) {
        return 0;
    }
    if (!context.Deserialize(written).has_value()) __builtin_trap();
    return 0;
}
