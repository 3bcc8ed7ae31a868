#include "platform/http/CurlLibrary.h"

#include <dlfcn.h>

#include <string>

#include "platform/http/HttpHandler.h"

namespace kelvane::http {
namespace {

CurlLibrary Load() {
    // Kept loaded for the life of the process.
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        throw HttpRequestError(HttpErrorKind::Other,
                               std::string("the HTTP transport cannot start: ") + (why ? why : "libcurl.so.4 not found"));
    }
    CurlLibrary library;
#define KELVANE_CURL_LOAD(name)                                                                                    \
    library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, "curl_" #name));                      \
    if (!library.name)                                                                                             \
        throw HttpRequestError(HttpErrorKind::Other, "the HTTP transport cannot start: libcurl lacks curl_" #name);
    KELVANE_CURL_FUNCTIONS(KELVANE_CURL_LOAD)
#undef KELVANE_CURL_LOAD
    RequireCurlVersion(*library.version_info(CURLVERSION_NOW));
    if (library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw HttpRequestError(HttpErrorKind::Other, "the HTTP transport cannot start");
    return library;
}

}  // namespace

const CurlLibrary& CurlLibrary::Get() {
    // Concurrent first calls wait for one Load. If it throws, the next call tries again.
    static const CurlLibrary library = Load();
    return library;
}

}  // namespace kelvane::http
