#pragma once

#include <array>
#include <mutex>
#include <vector>

#include "platform/http/CurlLibrary.h"

namespace kelvane::http {

// A transfer engine (multi handle) with the connections its cache holds, and what its last transfer
// left: the socket of the connection kept and whether that spoke HTTP/1.
struct SocketEngine {
    CURLM* Multi = nullptr;
    curl_socket_t LastSocket = CURL_SOCKET_BAD;
    bool LastWasHttp1 = false;
};

// DNS answers and TLS sessions are shared by all transfers of a handler through a share handle;
// connections live in the connection caches of its transfer engines, which requests take one at a
// time and give back. libcurl does not support sharing one connection cache between threads, and
// an idle engine handed to the next request shares its connections just as well.
//
// An HTTP/1 connection answers requests in their order only: bytes that came on it since its last
// answer (a stray answer, a close) would be read as the next request's answer, so an engine whose
// kept HTTP/1 connection holds unread bytes is closed rather than handed out.
struct SocketConnectionPool {
    SocketConnectionPool();
    ~SocketConnectionPool();
    SocketConnectionPool(const SocketConnectionPool&) = delete;
    SocketConnectionPool& operator=(const SocketConnectionPool&) = delete;

    // ownConnection: the request must not share an HTTP/1 connection with earlier ones (an upload,
    // whose answer must be its own beyond doubt); such engines stay idle for others.
    SocketEngine Take(bool ownConnection);
    void Give(SocketEngine engine);

    const CurlLibrary& lib;
    CURLSH* share = nullptr;

  private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void Unlock(CURL*, curl_lock_data data, void* self);
    static std::size_t Slot(curl_lock_data data);

    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    std::mutex mutex_;
    std::vector<SocketEngine> idle_;
};

}  // namespace kelvane::http
