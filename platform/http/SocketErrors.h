#pragma once

#include <curl/curl.h>

#include "platform/http/HttpHandler.h"

namespace kelvane::http {

// What a libcurl result means to the caller; `connected`: the connection was made before it;
// `answerBegun`: a byte of the response head came before it.
HttpErrorKind KindOf(CURLcode code, bool connected, bool answerBegun);

// An HTTP/2 failure before any answer: the request's stream was refused as the server went away
// (a GOAWAY whose last stream is an earlier one), so the server never processed it, and it can be
// sent again like a refused stream.
bool UnprocessedHttp2(CURLcode code, bool answerBegun);

// libcurl's own detail helps with network and TLS failures and holds nothing of the request's
// headers there; elsewhere its fixed text per code is enough.
bool ShowsDetail(HttpErrorKind kind);

// Write and Complete raise for these; for the others the server ended the exchange, and the caller
// learns how from ReadHead.
bool RaisesOnWrite(HttpErrorKind kind);

}  // namespace kelvane::http
