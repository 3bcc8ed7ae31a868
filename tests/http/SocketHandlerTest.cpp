#include "platform/http/SocketHandler.h"
#include "http/MakeRequest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kelvane::http {
namespace {

// Nothing listens on port 1 of the loopback address.
constexpr const char* kClosedPort = "https://127.0.0.1:1/upload";

TEST(SocketHandler, ARefusedConnectionIsConnectFailedWhereverTheCallerMeetsIt) {
    SocketHandler handler;
    try {
        handler.Send(MakeRequest("GET", kClosedPort));
        FAIL() << "no error";
    } catch (const HttpRequestError& e) {
        EXPECT_EQ(e.Kind(), HttpErrorKind::ConnectFailed) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("GET https://127.0.0.1:1/upload failed", 0), 0u) << e.what();
    }

    // A streamed body meets the refusal at its first piece.
    auto exchange = handler.Start(MakeRequest("POST", kClosedPort, HttpBodyKind::Streamed));
    try {
        exchange->Write("piece");
        FAIL() << "no error";
    } catch (const HttpRequestError& e) {
        EXPECT_EQ(e.Kind(), HttpErrorKind::ConnectFailed) << e.what();
    }
}

// The logging handlers log a failure with its error's text, so that text shows the URI as the
// logs do: no user information, query or fragment, any of which can carry a credential.
TEST(SocketHandler, ErrorMessagesShowNoHeaderValueAndNoUserInformationQueryOrFragment) {
    SocketHandler handler;
    HttpRequest request = MakeRequest("GET", "https://user:hunter2@127.0.0.1:1/x?key=query-secret#frag-secret");
    request.Headers.Add("Authorization", "Bearer secret-token-value");
    try {
        handler.Send(request);
        FAIL() << "no error";
    } catch (const HttpRequestError& e) {
        std::string message = e.what();
        for (const char* secret : {"secret-token-value", "hunter2", "query-secret", "frag-secret"})
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
        EXPECT_NE(message.find("GET https://127.0.0.1:1/x failed"), std::string::npos) << message;
    }
}

TEST(SocketHandler, RefusesWhatCannotBeWrittenOnTheWire) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string method;
        std::string header;
        std::string value;
    } cases[] = {
        {"value with a line break", "GET", "X-Test", "a\r\nInjected: yes"},
        {"value with a NUL", "GET", "X-Test", "a\0b"s},
        {"name with a blank", "GET", "X Test", "a"},
        {"name with a colon", "GET", "X-Test:", "a"},
        {"method with a blank", "GET /other", "X-Test", "a"},
        {"empty method", "", "X-Test", "a"},
    };
    SocketHandler handler;
    for (const auto& c : cases) {
        HttpRequest request = MakeRequest(c.method, kClosedPort);
        request.Headers.Add(c.header, c.value);
        EXPECT_THROW(handler.Start(request), std::invalid_argument) << c.name;
    }
}

TEST(SocketHandler, StreamingCallsOutOfOrderAreLogicErrors) {
    SocketHandler handler;
    auto buffered = handler.Start(MakeRequest("POST", kClosedPort, HttpBodyKind::Buffered, "body"));
    EXPECT_THROW(buffered->Write("more"), std::logic_error);
    EXPECT_THROW(buffered->Complete(), std::logic_error);

    auto streamed = handler.Start(MakeRequest("POST", kClosedPort, HttpBodyKind::Streamed));
    EXPECT_THROW(streamed->ReadHead(), std::logic_error);

    // Aborted before any I/O: everything after says Canceled.
    streamed->Abort();
    try {
        streamed->Write("x");
        FAIL() << "no error";
    } catch (const HttpRequestError& e) {
        EXPECT_EQ(e.Kind(), HttpErrorKind::Canceled);
    }
    EXPECT_THROW(streamed->ReadHead(), HttpRequestError);
}

}  // namespace
}  // namespace kelvane::http
