#include "platform/http/SocketPeek.h"

#include <sys/socket.h>

#include <cerrno>

namespace kelvane::http {

bool HoldsUnreadBytes(curl_socket_t socket) {
    if (socket == CURL_SOCKET_BAD) return false;
    char byte = 0;
    const auto n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0) return true;  // a byte, or the peer's end
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

}  // namespace kelvane::http
