#include "platform/http/SocketPeek.h"

#include <poll.h>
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

void WaitReadable(curl_socket_t socket, int milliseconds) {
    pollfd entry{socket, POLLIN, 0};
    ::poll(&entry, 1, milliseconds);
}

}  // namespace kelvane::http
