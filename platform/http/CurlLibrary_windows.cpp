#include "platform/http/CurlLibrary.h"

#include "platform/http/HttpHandler.h"

namespace kelvane::http {
namespace {

// Linked statically: nothing to load.
CurlLibrary Take() {
    CurlLibrary library;
#define KELVANE_CURL_TAKE(name) library.name = &::curl_##name;
    KELVANE_CURL_FUNCTIONS(KELVANE_CURL_TAKE)
#undef KELVANE_CURL_TAKE
    RequireCurlVersion(*library.version_info(CURLVERSION_NOW));
    if (library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw HttpRequestError(HttpErrorKind::Other, "the HTTP transport cannot start");
    return library;
}

}  // namespace

const CurlLibrary& CurlLibrary::Get() {
    // If Take throws, nothing is stored and the next call runs it again.
    static const CurlLibrary library = Take();
    return library;
}

}  // namespace kelvane::http
