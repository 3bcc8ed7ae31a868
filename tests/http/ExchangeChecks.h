#pragma once

// Checks shared by the socket handler's tests over HTTP/1.1 and HTTP/2.

#include <gtest/gtest.h>

#include <string>

#include "platform/http/HttpHandler.h"

namespace kelvane::http {

// Writes up to a gigabyte in pieces of a megabyte; true when the transport took it all.
inline bool WriteGigabyte(HttpExchange& exchange) {
    const std::string piece(1000000, 'p');
    for (int i = 0; i < 1000; ++i)
        if (!exchange.Write(piece)) return false;
    return true;
}

// A server that answers at once with 200 and an endless body and never reads: the caller learns of
// it within a few MiB, not after the whole body is sent, and the exchange fails rather than hold
// what keeps coming.
inline void ExpectAnEndlessEarlyAnswerHeldOnlyAFewMebibytes(HttpExchange& exchange) {
    EXPECT_FALSE(WriteGigabyte(exchange)) << "a gigabyte went to a server that never read";
    EXPECT_EQ(exchange.ReadHead().StatusCode, 200);
    std::size_t held = 0;
    try {
        char buffer[65536];
        for (std::size_t n; (n = exchange.ReadBody(buffer, sizeof buffer)) > 0;) held += n;
        ADD_FAILURE() << "the endless body ended";
    } catch (const HttpRequestError& e) {
        EXPECT_EQ(e.Kind(), HttpErrorKind::Protocol) << e.what();
    }
    EXPECT_LE(held, 5u * 1024 * 1024);
}

}  // namespace kelvane::http
