#pragma once

#include <string>
#include <string_view>

#include "platform/http/CurlLibrary.h"
#include "platform/http/HttpHandler.h"
#include "platform/http/SocketHandler.h"

namespace kelvane::http {

// The callbacks a transfer reports through, all with the same user data.
struct CurlCallbacks {
    curl_write_callback Header = nullptr;
    curl_write_callback Write = nullptr;
    curl_read_callback Read = nullptr;  // for a streamed body
    curl_sockopt_callback Socket = nullptr;
    void* Data = nullptr;
};

// One libcurl transfer handle set up for a request, with what it must keep alive: the header
// list, the proxy text and the error buffer.
class CurlEasy {
  public:
    // Raises HttpRequestError (Other) when libcurl refuses a setting; `failure` names the request.
    CurlEasy(const CurlLibrary& lib, const HttpRequest& request, const SocketHandlerSettings& settings,
             CURLSH* share, const CurlCallbacks& callbacks);
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* Handle() const { return easy_; }
    // libcurl's detail of the last failure, or empty.
    std::string_view Detail() const { return errorBuffer_; }

  private:
    void Configure(const HttpRequest& request, const SocketHandlerSettings& settings, CURLSH* share,
                   const CurlCallbacks& callbacks);
    void SetProxy(const HttpRequest& request, const SocketHandlerSettings& settings);
    void AddHeader(const std::string& line);
    void Set(CURLoption option, long value);
    void SetLarge(CURLoption option, curl_off_t value);
    void Set(CURLoption option, const char* value);
    void Set(CURLoption option, void* value);
    template <typename R, typename... A>
    void Set(CURLoption option, R (*value)(A...)) {
        Check(lib_.easy_setopt(easy_, option, value));
    }
    void Check(CURLcode code) const;

    const CurlLibrary& lib_;
    std::string where_;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string proxy_;
    char errorBuffer_[CURL_ERROR_SIZE];
};

}  // namespace kelvane::http
