// The socket handler over HTTP/2, against servers that answer early, reset, stall or trickle.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "http/ExchangeChecks.h"
#include "http/MakeRequest.h"
#include "platform/http/SocketHandler.h"
#include "support/TestHttp2Server.h"
#include "support/TestHttpsServer.h"

namespace kelvane::http {
namespace {

using kelvane::testing::ScopedSslCertFile;
using kelvane::testing::TestCertificateAuthority;
using kelvane::testing::TestHttp2Server;
using namespace std::chrono_literals;

std::string Piece(std::size_t size) {
    return std::string(size, 'p');
}

class SocketHandlerHttp2 : public ::testing::Test {
  protected:
    SocketHandlerHttp2() : trust_(TestCertificateAuthority::Shared().CertificateFile()) {}

    std::unique_ptr<HttpExchange> Upload(SocketHandler& handler, const std::string& path) {
        return handler.Start(MakeRequest("POST", server_.BaseUrl() + path, HttpBodyKind::Streamed));
    }

    TestHttp2Server server_;
    ScopedSslCertFile trust_;
};

TEST_F(SocketHandlerHttp2, AnUploadArrivesWholeOverHttp2) {
    SocketHandler handler;
    auto exchange = Upload(handler, "/hash");
    const std::string piece = Piece(1000000);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(exchange->Write(piece));
    ASSERT_TRUE(exchange->Complete());
    EXPECT_EQ(exchange->ReadHead().Version, "2");
    std::string body(16, '\0');
    body.resize(exchange->ReadBody(body.data(), body.size()));
    EXPECT_EQ(body, "3000000");
    EXPECT_EQ(server_.CompleteBodies(), 1);
}

TEST_F(SocketHandlerHttp2, AnEndlessEarlyAnswerIsHeldOnlyUpToAFewMebibytes) {
    SocketHandler handler;
    auto exchange = Upload(handler, "/endless");
    ExpectAnEndlessEarlyAnswerHeldOnlyAFewMebibytes(*exchange);
    EXPECT_EQ(server_.CompleteBodies(), 0);
}

// A server that answers with a status at once and resets the request stream: the caller stops
// writing and reads the status, not the reset.
TEST_F(SocketHandlerHttp2, AnEarlyStatusOnAResetStreamStaysReadable) {
    SocketHandler handler;
    auto exchange = Upload(handler, "/status");
    EXPECT_FALSE(WriteGigabyte(*exchange));
    const auto& head = exchange->ReadHead();
    EXPECT_EQ(head.StatusCode, 200);
    EXPECT_EQ(head.Headers.Get("grpc-status"), "7");
    EXPECT_EQ(head.Headers.Get("grpc-message"), "not yours");
}

TEST_F(SocketHandlerHttp2, AnAbortedUploadIsNeverCompleted) {
    for (bool destroy : {false, true}) {
        const int before = server_.Unfinished();
        const int opened = server_.Opened();
        {
            SocketHandler handler;
            auto exchange = Upload(handler, "/hash");
            ASSERT_TRUE(exchange->Write(Piece(300000)));
            for (int i = 0; i < 1000 && server_.Opened() == opened; ++i) std::this_thread::sleep_for(10ms);
            if (destroy)
                exchange.reset();
            else
                exchange->Abort();
        }
        for (int i = 0; i < 1000 && server_.Unfinished() == before; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(server_.Unfinished(), before + 1) << (destroy ? "destroyed" : "aborted");
        EXPECT_EQ(server_.CompleteBodies(), 0);
    }
}

// A server going away without processing the request's stream: the request was never taken, which
// the caller may send again, as with a refused stream; not a fault of HTTP.
TEST_F(SocketHandlerHttp2, AGoawayThatLeavesTheStreamUnprocessedIsALostConnection) {
    SocketHandler handler;
    for (bool streamed : {true, false}) {
        handler.Send(MakeRequest("POST", server_.BaseUrl() + "/answer", HttpBodyKind::Buffered, "x"));
        std::optional<HttpErrorKind> failure;
        std::string message;
        try {
            auto exchange = handler.Start(MakeRequest("POST", server_.BaseUrl() + "/goaway",
                                                      streamed ? HttpBodyKind::Streamed : HttpBodyKind::Buffered,
                                                      streamed ? "" : "x"));
            if (streamed && exchange->Write(Piece(100000))) exchange->Complete();
            exchange->ReadHead();
        } catch (const HttpRequestError& e) {
            failure = e.Kind();
            message = e.what();
        }
        EXPECT_EQ(failure, HttpErrorKind::ConnectionLost) << message;
        EXPECT_NE(message.find("the server went away before it took the request"), std::string::npos) << message;
    }
}

TEST_F(SocketHandlerHttp2, AStalledOrEndlessExchangeEndsAsConnectionLost) {
    struct Case {
        const char* path;
        bool streamed;
        bool headArrives;
    } cases[] = {
        {"/silent", false, false},  // silence after the request
        {"/silent", true, false},   // an upload never read: the window stays shut
        {"/head", false, true},     // the head, then silence
        {"/trickle", false, true},  // an answer without end
    };
    for (const auto& c : cases) {
        SocketHandlerSettings settings;
        settings.StallTimeout = 1s;
        settings.AnswerTimeout = 3s;
        SocketHandler handler(settings);
        std::optional<HttpErrorKind> failure;
        std::string message;
        bool headCame = false;
        try {
            auto exchange = handler.Start(MakeRequest(
                "POST", server_.BaseUrl() + c.path,
                c.streamed ? HttpBodyKind::Streamed : HttpBodyKind::Buffered, c.streamed ? "" : "request"));
            if (c.streamed && WriteGigabyte(*exchange)) exchange->Complete();
            exchange->ReadHead();
            headCame = true;
            char buffer[4096];
            while (exchange->ReadBody(buffer, sizeof buffer) > 0) {
            }
            ADD_FAILURE() << c.path << ": ended normally";
        } catch (const HttpRequestError& e) {
            failure = e.Kind();
            message = e.what();
        }
        EXPECT_EQ(failure, HttpErrorKind::ConnectionLost) << c.path << ": " << message;
        EXPECT_EQ(headCame, c.headArrives) << c.path;
    }
}

}  // namespace
}  // namespace kelvane::http
