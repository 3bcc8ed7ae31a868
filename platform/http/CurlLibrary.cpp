#include "platform/http/CurlLibrary.h"

#include <string>

#include "platform/http/HttpHandler.h"

namespace kelvane::http {

void RequireCurlVersion(const curl_version_info_data& found) {
    if (found.version_num >= kOldestCurlVersion) return;
    const unsigned need = kOldestCurlVersion;
    throw HttpRequestError(HttpErrorKind::Other,
                           "the HTTP transport cannot start: libcurl " +
                               std::string(found.version ? found.version : "of unknown version") +
                               " is too old; it needs " + std::to_string(need >> 16) + "." +
                               std::to_string((need >> 8) & 0xff) + " or later");
}

}  // namespace kelvane::http
