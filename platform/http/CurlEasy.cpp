#include "platform/http/CurlEasy.h"

#include <new>

#include "platform/http/HttpSyntax.h"
#include "platform/http/SystemProxy.h"
#include "platform/os/EnvironmentVariables.h"
#include "platform/text/Ascii.h"

namespace kelvane::http {

namespace {

// libcurl's largest upload buffer: a piece of a megabyte goes to the read callback in one call.
constexpr long kUploadBufferSize = 2L * 1024 * 1024;

}  // namespace

CurlEasy::CurlEasy(const CurlLibrary& lib, const HttpRequest& request, const SocketHandlerSettings& settings,
                   CURLSH* share, const CurlCallbacks& callbacks)
    : lib_(lib), where_(request.Method + " " + UriForDisplay(request.Uri)) {
    errorBuffer_[0] = '\0';
    easy_ = lib_.easy_init();
    if (!easy_) throw std::bad_alloc();
    try {
        Configure(request, settings, share, callbacks);
    } catch (...) {
        lib_.easy_cleanup(easy_);
        lib_.slist_free_all(headers_);
        throw;
    }
}

CurlEasy::~CurlEasy() {
    lib_.easy_cleanup(easy_);
    lib_.slist_free_all(headers_);
}

void CurlEasy::Set(CURLoption option, long value) {
    Check(lib_.easy_setopt(easy_, option, value));
}
void CurlEasy::SetLarge(CURLoption option, curl_off_t value) {
    Check(lib_.easy_setopt(easy_, option, value));
}
void CurlEasy::Set(CURLoption option, const char* value) {
    Check(lib_.easy_setopt(easy_, option, value));
}
void CurlEasy::Set(CURLoption option, void* value) {
    Check(lib_.easy_setopt(easy_, option, value));
}

void CurlEasy::Check(CURLcode code) const {
    if (code != CURLE_OK)
        throw HttpRequestError(HttpErrorKind::Other, where_ + " failed: " + lib_.easy_strerror(code));
}

void CurlEasy::AddHeader(const std::string& line) {
    curl_slist* next = lib_.slist_append(headers_, line.c_str());
    if (!next) throw std::bad_alloc();
    headers_ = next;
}

// The one place that decides the proxy of a request.
void CurlEasy::SetProxy(const HttpRequest& request, const SocketHandlerSettings& settings) {
    // One decision: "" keeps libcurl from reading the proxy variables, and an empty NO_PROXY
    // from applying its own exclusions on top.
    proxy_ = settings.ProxyFor ? settings.ProxyFor(request.Uri) : SystemProxyFor(request.Uri);
    Set(CURLOPT_PROXY, proxy_.c_str());
    Set(CURLOPT_NOPROXY, "");
}

void CurlEasy::Configure(const HttpRequest& request, const SocketHandlerSettings& settings, CURLSH* share,
                         const CurlCallbacks& callbacks) {
    Set(CURLOPT_ERRORBUFFER, static_cast<void*>(errorBuffer_));
    Set(CURLOPT_URL, request.Uri.c_str());
    Set(CURLOPT_PROTOCOLS_STR, "http,https");
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_SHARE, static_cast<void*>(share));

    // The newest version the linked library speaks, each falling back to the older ones.
    static const long version = [this] {
        int features = lib_.version_info(CURLVERSION_NOW)->features;
        if (features & CURL_VERSION_HTTP3) return long{CURL_HTTP_VERSION_3};
        if (features & CURL_VERSION_HTTP2) return long{CURL_HTTP_VERSION_2TLS};
        return long{CURL_HTTP_VERSION_1_1};
    }();
    Set(CURLOPT_HTTP_VERSION, version);
    Set(CURLOPT_FOLLOWLOCATION, 0L);
    Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // The maximum stays the library's default, which is the newest it and the system support.
    Set(CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
    Set(CURLOPT_SSL_VERIFYPEER, 1L);
    Set(CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl does not read the OpenSSL variables itself. Their values are UTF-8, as libcurl
    // takes file names on every system (on Windows its build opens them through the wide API).
    // An HTTPS proxy's certificate is checked against the same authorities.
    Set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    Set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (auto file = os::EnvironmentVariable("SSL_CERT_FILE"); file && !file->empty()) {
        Set(CURLOPT_CAINFO, file->c_str());
        Set(CURLOPT_PROXY_CAINFO, file->c_str());
    }
    if (auto dir = os::EnvironmentVariable("SSL_CERT_DIR"); dir && !dir->empty()) {
        for (CURLoption option : {CURLOPT_CAPATH, CURLOPT_PROXY_CAPATH}) {
            CURLcode code = lib_.easy_setopt(easy_, option, dir->c_str());
            if (code != CURLE_NOT_BUILT_IN) Check(code);  // a TLS library without CA folders
        }
    }

    // The stall time-out bounds the connect and the TLS handshake as well; libcurl's own limit
    // (300 s by default) is only a backstop.
    Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.StallTimeout.count()) + 1000L);
    Set(CURLOPT_TCP_KEEPALIVE, 1L);
    Set(CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings.KeepAliveIdle.count()));
    Set(CURLOPT_TCP_KEEPINTVL, static_cast<long>(settings.KeepAliveInterval.count()));
    Set(CURLOPT_MAXLIFETIME_CONN, static_cast<long>(settings.PooledConnectionLifetime.count()));
    SetProxy(request, settings);

    Set(CURLOPT_HEADERFUNCTION, callbacks.Header);
    Set(CURLOPT_HEADERDATA, callbacks.Data);
    Set(CURLOPT_WRITEFUNCTION, callbacks.Write);
    Set(CURLOPT_WRITEDATA, callbacks.Data);
    Set(CURLOPT_SOCKOPTFUNCTION, callbacks.Socket);
    Set(CURLOPT_SOCKOPTDATA, callbacks.Data);

    const std::string& method = request.Method;
    bool hasBody = request.BodyKind != HttpBodyKind::None;
    bool posts = false;
    if (!hasBody && method == "GET") {
        Set(CURLOPT_HTTPGET, 1L);
    } else if (!hasBody && method == "HEAD") {
        Set(CURLOPT_NOBODY, 1L);
    } else if (hasBody || method == "POST") {
        posts = true;
        Set(CURLOPT_POST, 1L);
        if (request.BodyKind == HttpBodyKind::Streamed) {
            Set(CURLOPT_READFUNCTION, callbacks.Read);
            Set(CURLOPT_READDATA, callbacks.Data);
            SetLarge(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-1});
            Set(CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
        } else {
            // The request owns the content for the exchange's life: libcurl reads it in place.
            Set(CURLOPT_POSTFIELDS, request.Content.c_str());
            SetLarge(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hasBody ? request.Content.size() : 0));
        }
        if (method != "POST") Set(CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        Set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    for (const auto& [name, value] : request.Headers.Entries()) {
        if (text::EqualsIgnoreCase(name, "Content-Length") || text::EqualsIgnoreCase(name, "Transfer-Encoding") ||
            text::EqualsIgnoreCase(name, "Expect"))
            continue;
        // "Name;" is libcurl's form for a header sent with an empty value.
        AddHeader(value.empty() ? name + ";" : name + ": " + value);
    }
    // A body goes at once, without waiting for a 100 Continue, and gets no invented type.
    AddHeader("Expect:");
    if (posts && !request.Headers.Contains("Content-Type")) AddHeader("Content-Type:");
    Set(CURLOPT_HTTPHEADER, static_cast<void*>(headers_));
}

}  // namespace kelvane::http
