#pragma once

#include <curl/curl.h>

namespace kelvane::http {

// Whether bytes wait unread on a connected socket, or its peer has closed it: either way a request
// sent on it could be answered by what came before. Never blocks.
bool HoldsUnreadBytes(curl_socket_t socket);

// Waits until the socket is readable (or closed, or failed), at most the milliseconds given.
void WaitReadable(curl_socket_t socket, int milliseconds);

}  // namespace kelvane::http
