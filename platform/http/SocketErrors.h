#pragma once

#include <curl/curl.h>

#include <string_view>

#include "platform/http/HttpHandler.h"

namespace kelvane::http {

// What a failed transfer means to the caller, and the reason shown for it.
struct TransferFailure {
    HttpErrorKind Kind;
    std::string_view Reason;
};

// `connected`: the connection was made before the failure; `answerBegun`: a byte of the response
// head came before it; `detail`: libcurl's own text of this failure (may be empty); `fixed`: its
// fixed text for the code. The reason refers to one of the two texts or to a static one.
TransferFailure ClassifyFailure(CURLcode code, bool connected, bool answerBegun, std::string_view detail,
                                std::string_view fixed);

// Write and Complete raise for these; for the others the server ended the exchange, and the caller
// learns how from ReadHead.
bool RaisesOnWrite(HttpErrorKind kind);

}  // namespace kelvane::http
