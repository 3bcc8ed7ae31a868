#pragma once

#include <curl/curl.h>

namespace kelvane::http {

#define KELVANE_CURL_FUNCTIONS(X)                                                                        \
    X(global_init) X(version_info) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo)           \
    X(easy_pause) X(easy_strerror) X(multi_init) X(multi_cleanup) X(multi_add_handle)                    \
    X(multi_remove_handle) X(multi_perform) X(multi_poll) X(multi_wakeup) X(multi_info_read)             \
    X(multi_strerror) X(share_init) X(share_cleanup) X(share_setopt) X(slist_append) X(slist_free_all)

// The libcurl functions the handlers call, each under its name without "curl_".
struct CurlLibrary {
#define KELVANE_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    KELVANE_CURL_FUNCTIONS(KELVANE_CURL_MEMBER)
#undef KELVANE_CURL_MEMBER

    // The library, initialized, on first use. On Linux it is loaded then, so that the program's
    // commands that make no request never pay for loading it and what it links. Raises
    // HttpRequestError (Other) when it cannot be had.
    static const CurlLibrary& Get();
};

// The oldest libcurl whose options the handlers use (CURLOPT_PROTOCOLS_STR among them).
inline constexpr unsigned kOldestCurlVersion = 0x075500;  // 7.85.0

// Raises HttpRequestError (Other) naming the version found when the library is older than that.
void RequireCurlVersion(const curl_version_info_data& found);

}  // namespace kelvane::http
