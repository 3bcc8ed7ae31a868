#include "platform/http/SocketPeek.h"

#include <winsock2.h>

namespace kelvane::http {

bool HoldsUnreadBytes(curl_socket_t socket) {
    if (socket == CURL_SOCKET_BAD) return false;
    // libcurl's sockets do not block: an empty one answers WSAEWOULDBLOCK.
    char byte = 0;
    const int n = ::recv(socket, &byte, 1, MSG_PEEK);
    if (n != SOCKET_ERROR) return true;  // a byte, or the peer's end
    return ::WSAGetLastError() != WSAEWOULDBLOCK;
}

void WaitReadable(curl_socket_t socket, int milliseconds) {
    WSAPOLLFD entry{};
    entry.fd = socket;
    entry.events = POLLRDNORM;
    ::WSAPoll(&entry, 1, milliseconds);
}

}  // namespace kelvane::http
