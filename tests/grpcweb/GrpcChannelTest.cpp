// Requests, credentials, retries and streaming calls of the channel, over a fake HTTP handler.
#include "platform/grpcweb/GrpcChannel.h"

#include <gtest/gtest.h>

#include "platform/apphost/Errors.h"
#include "support/ManualTimeProvider.h"
#include "tests/grpcweb/FakeGrpcWebServer.h"

namespace kelvane::grpcweb {
namespace {

using namespace std::chrono_literals;
using testing::Bearer;
using testing::FakeAnswer;
using testing::FakeGrpcWebServer;
using testing::GrpcWebFrame;
using testing::RetryUnavailable;
using testing::TrailerFrame;

FakeAnswer Ok(std::string payload) {
    FakeAnswer answer;
    answer.Body = {GrpcWebFrame(payload) + TrailerFrame("grpc-status: 0\r\n")};
    return answer;
}

FakeAnswer Failing(std::optional<http::HttpErrorKind> FakeAnswer::*where, http::HttpErrorKind kind) {
    FakeAnswer answer;
    answer.*where = kind;
    return answer;
}

FakeAnswer HttpStatus(int status) {
    FakeAnswer answer;
    answer.StatusCode = status;
    answer.Headers = {};
    return answer;
}

FakeAnswer TrailersOnly(StatusCode code, std::string message = {}) {
    FakeAnswer answer;
    answer.Headers = {{"content-type", "application/grpc-web"},
                      {"grpc-status", std::to_string(static_cast<int>(code))},
                      {"grpc-message", std::move(message)}};
    return answer;
}

struct ChannelFixture : ::testing::Test {
    std::shared_ptr<FakeGrpcWebServer> handler;
    testing::ManualTimeProvider time;
    double random = 0.5;

    std::vector<std::chrono::nanoseconds> Pauses() const { return time.Delays(); }

    std::shared_ptr<GrpcChannel> Open(std::vector<FakeAnswer> answers, std::optional<ServiceConfig> config,
                                      std::shared_ptr<ChannelCredentials> credentials = nullptr,
                                      std::size_t retryBuffer = 1024 * 1024) {
        handler = std::make_shared<FakeGrpcWebServer>(std::move(answers));
        GrpcChannelOptions options;
        options.HttpHandler = handler;
        options.Credentials = std::move(credentials);
        options.Config = std::move(config);
        options.MaxRetryBufferPerCallSize = retryBuffer;
        options.Random = [this] { return random; };
        options.Time = &time;
        return GrpcChannel::ForAddress("https://portal.test:8443/ignored/path?q=1", std::move(options));
    }

    static StatusCode CodeOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const RpcError& error) {
            return error.Code();
        }
        return StatusCode::OK;
    }
};

TEST_F(ChannelFixture, UnaryRequestCarriesPathContentTypeBearerAndMetadata) {
    auto channel = Open({Ok("pong")}, std::nullopt, Bearer("tok123"));
    CallOptions options;
    options.Headers.Add("X-Request-Tag", "seven");
    EXPECT_EQ(channel->CreateCallInvoker()->UnaryCall("/pkg.Service/Ping", "ping", options), "pong");

    ASSERT_EQ(handler->requests.size(), 1u);
    const auto& request = handler->requests[0]->Request;
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Uri, "https://portal.test:8443/pkg.Service/Ping");
    EXPECT_EQ(request.BodyKind, http::HttpBodyKind::Buffered);
    EXPECT_EQ(request.Content, GrpcWebFrame("ping"));
    EXPECT_EQ(request.Headers.Get("content-type"), "application/grpc-web");
    EXPECT_EQ(request.Headers.Get("x-grpc-web"), "1");
    EXPECT_EQ(request.Headers.Get("authorization"), "Bearer tok123");
    EXPECT_FALSE(request.Headers.Contains("grpc-timeout"));
    std::vector<std::string> names;
    for (const auto& [name, value] : request.Headers.Entries()) names.push_back(name);
    EXPECT_NE(std::find(names.begin(), names.end(), "authorization"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "x-request-tag"), names.end());
}

TEST_F(ChannelFixture, TokenStaysOutOfEveryErrorText) {
    // A server that echoes the credential back in its message.
    auto channel =
        Open({TrailersOnly(StatusCode::Unauthenticated, "bad token s3cr3t-t0k3n in Bearer s3cr3t-t0k3n")},
             std::nullopt, Bearer("s3cr3t-t0k3n"));
    try {
        channel->CreateCallInvoker()->UnaryCall("/pkg.Service/Ping", "", {});
        FAIL();
    } catch (const RpcError& error) {
        EXPECT_EQ(std::string(error.what()).find("s3cr3t"), std::string::npos) << error.what();
        EXPECT_EQ(error.Detail().find("s3cr3t"), std::string::npos);
    }
}

// A hostile server's text: it may try to forge lines of the tool's output or echo the token back
// in some disguise. The detail comes out redacted, then escaped onto one line.
TEST_F(ChannelFixture, ServerTextComesOutOnOneLineWithNoTraceOfTheToken) {
    const std::string token = "DN_m-hEtiBw-x017uu6qo0atLY2PjJwBNA9V5MZ6U9tUFPDTvuAtcTKn89SHQm4M";
    const auto encoded = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text)
            out += "%" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789ABCDEF"[c & 15];
        return out;
    };
    std::string upper = token;
    for (auto& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const auto inTrailer = [](const std::string& message) {
        FakeAnswer answer;
        answer.Body = {TrailerFrame("grpc-status: 9\r\ngrpc-message: " + message + "\r\n")};
        return answer;
    };
    const auto withContentType = [](std::string type) {
        FakeAnswer answer;
        answer.Headers = {{"content-type", std::move(type)}};
        return answer;
    };
    struct Case {
        const char* name;
        FakeAnswer answer;
        std::string detail;
    };
    const Case cases[] = {
        {"forged result lines",
         TrailersOnly(StatusCode::FailedPrecondition,
                      "no%0D%0AAppVersion 1.0.0 has successfully been uploaded%0AApp Push result: 0%0A"
                      "##vso[task.setvariable variable=x]1%0A::notice title=t::m"),
         "no\\r\\nAppVersion 1.0.0 has successfully been uploaded\\nApp Push result: 0\\n"
         "##vso[task.setvariable variable=x]1\\n::notice title=t::m"},
        {"terminal sequences and NUL, nothing cut",
         TrailersOnly(StatusCode::FailedPrecondition, "a%1B]0;title%07%1B[2A%1B[2K%00b%7F%C2%9B%E2%80%A8c"),
         "a\\x1b]0;title\\x07\\x1b[2A\\x1b[2K\\0b\\x7f\\u009b\\u2028c"},
        {"raw bytes in the trailer frame", inTrailer("x\x1b[31my\x01z\xff\xc3("),
         "x\\x1b[31my\\x01z\\xff\\xc3("},
        {"a content type", withContentType("text/html\x1b[2J"),
         "Bad gRPC-Web response: content type 'text/html\\x1b[2J'."},
        {"the token in upper case", TrailersOnly(StatusCode::FailedPrecondition, "t=" + upper), "t=***"},
        {"the token percent-encoded twice",
         TrailersOnly(StatusCode::FailedPrecondition, "t=" + encoded(encoded(token))), "t=***"},
        {"a piece of it", TrailersOnly(StatusCode::FailedPrecondition, "t=" + token.substr(20, 16) + "."),
         "t=***."},
        // The escape of a control byte must not join with what follows into a piece of the token:
        // "\x01" ends in the token's "x01".
        {"an escape next to a piece",
         TrailersOnly(StatusCode::FailedPrecondition, "%01" + token.substr(15, 13)), "\\***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = Open({c.answer}, std::nullopt, Bearer(token));
        try {
            channel->CreateCallInvoker()->UnaryCall("/pkg.Service/Ping", "", {});
            ADD_FAILURE() << "no error";
        } catch (const RpcError& error) {
            EXPECT_EQ(error.Detail(), c.detail);
            EXPECT_EQ(std::string(error.what()), error.GetStatus().ToString());
        }
    }
}

TEST_F(ChannelFixture, UnavailableIsAttemptedFiveTimesInAllWithBoundedPauses) {
    random = 0.999;
    auto channel = Open({TrailersOnly(StatusCode::Unavailable, "down")}, RetryUnavailable(10));
    EXPECT_EQ(CodeOf([&] { channel->CreateCallInvoker()->UnaryCall("/a.B/C", "x", {}); }),
              StatusCode::Unavailable);
    EXPECT_EQ(handler->requests.size(), 5u);
    const std::chrono::nanoseconds ceilings[] = {100ms, 150ms, 225ms, 337500us};
    const auto pauses = Pauses();
    ASSERT_EQ(pauses.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_LE(pauses[i], ceilings[i]) << i;
        EXPECT_GE(pauses[i], ceilings[i] * 0.99) << i;
    }
    for (const auto& request : handler->requests) EXPECT_EQ(request->Request.Content, GrpcWebFrame("x"));
}

TEST_F(ChannelFixture, BackOffStopsGrowingAtItsMaximum) {
    random = 0.999;
    auto config = RetryUnavailable(5);
    config.MethodConfigs[0].RetryPolicy->InitialBackoff = 3s;
    auto channel = Open({TrailersOnly(StatusCode::Unavailable)}, config);
    CodeOf([&] { channel->CreateCallInvoker()->UnaryCall("/a.B/C", "x", {}); });
    const auto pauses = Pauses();
    ASSERT_EQ(pauses.size(), 4u);
    EXPECT_GE(pauses[0], 2900ms);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_LE(pauses[i], 5s);
    EXPECT_GE(pauses[3], 4900ms);
}

TEST_F(ChannelFixture, RetriesEndWhenTheServerRecovers) {
    auto channel =
        Open({TrailersOnly(StatusCode::Unavailable), HttpStatus(503), Ok("up")}, RetryUnavailable());
    EXPECT_EQ(channel->CreateCallInvoker()->UnaryCall("/a.B/C", "x", {}), "up");
    EXPECT_EQ(handler->requests.size(), 3u);
    EXPECT_EQ(Pauses().size(), 2u);
}

TEST_F(ChannelFixture, WhatIsNotRetried) {
    struct Case {
        const char* name;
        FakeAnswer answer;
        StatusCode code;
    };
    FakeAnswer committed;  // headers of a real answer came before the failure
    committed.Body = {TrailerFrame("grpc-status: 14\r\n")};
    FakeAnswer lostAfterHeaders;
    lostAfterHeaders.BodyError = http::HttpErrorKind::ConnectionLost;
    const Case cases[] = {
        {"permission denied", TrailersOnly(StatusCode::PermissionDenied), StatusCode::PermissionDenied},
        {"unauthenticated", TrailersOnly(StatusCode::Unauthenticated), StatusCode::Unauthenticated},
        {"internal", TrailersOnly(StatusCode::Internal), StatusCode::Internal},
        {"unavailable after response headers", committed, StatusCode::Unavailable},
        {"connection lost after response headers", lostAfterHeaders, StatusCode::Unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = Open({c.answer}, RetryUnavailable());
        EXPECT_EQ(CodeOf([&] { channel->CreateCallInvoker()->UnaryCall("/a.B/C", "x", {}); }), c.code);
        EXPECT_EQ(handler->requests.size(), 1u);
    }
}

TEST_F(ChannelFixture, TransportFailuresAreRetriedAsUnavailable) {
    auto channel = Open({Failing(&FakeAnswer::StartError, http::HttpErrorKind::ConnectFailed),
                         Failing(&FakeAnswer::HeadError, http::HttpErrorKind::SecureConnection), Ok("fine")},
                        RetryUnavailable());
    EXPECT_EQ(channel->CreateCallInvoker()->UnaryCall("/a.B/C", "x", {}), "fine");
    EXPECT_EQ(handler->requests.size(), 3u);
}

TEST_F(ChannelFixture, MethodConfigsApplyByName) {
    RetryPolicy policy = *RetryUnavailable().MethodConfigs[0].RetryPolicy;
    ServiceConfig config{{MethodConfig{{MethodName{"a.B", "Retried"}}, policy}}};
    auto channel = Open({TrailersOnly(StatusCode::Unavailable)}, config);
    CodeOf([&] { channel->CreateCallInvoker()->UnaryCall("/a.B/Other", "x", {}); });
    EXPECT_EQ(handler->requests.size(), 1u);
    CodeOf([&] { channel->CreateCallInvoker()->UnaryCall("/a.B/Retried", "x", {}); });
    EXPECT_EQ(handler->requests.size(), 6u);
}

TEST_F(ChannelFixture, UnaryRequestOverTheReplayBufferIsNotRetried) {
    auto channel = Open({TrailersOnly(StatusCode::Unavailable)}, RetryUnavailable(), nullptr, 100);
    CodeOf([&] { channel->CreateCallInvoker()->UnaryCall("/a.B/C", std::string(96, 'x'), {}); });
    EXPECT_EQ(handler->requests.size(), 1u);
    CodeOf([&] { channel->CreateCallInvoker()->UnaryCall("/a.B/C", std::string(95, 'x'), {}); });
    EXPECT_EQ(handler->requests.size(), 6u);
}

TEST_F(ChannelFixture, CancellationDuringAPauseEndsTheCallAsCancelled) {
    std::stop_source stop;
    auto giveUp = time.StartTimer(10ms, [&] { stop.request_stop(); });  // while the channel waits
    auto channel = Open({TrailersOnly(StatusCode::Unavailable)}, RetryUnavailable());
    CallOptions options;
    options.CancellationToken = stop.get_token();
    EXPECT_EQ(CodeOf([&] { channel->CreateCallInvoker()->UnaryCall("/a.B/C", "x", options); }),
              StatusCode::Cancelled);
    EXPECT_EQ(handler->requests.size(), 1u);
}

TEST_F(ChannelFixture, StreamingCallOpensWithoutIoAndSendsEachMessageAsItIsWritten) {
    auto channel = Open({Ok("done")}, RetryUnavailable());
    auto call = channel->CreateCallInvoker()->StartClientStreamingCall("/a.B/Upload", {});
    EXPECT_TRUE(handler->requests.empty());
    call->Write("first");
    ASSERT_EQ(handler->requests.size(), 1u);
    EXPECT_EQ(handler->requests[0]->Written, GrpcWebFrame("first"));
    call->Write("");
    call->Write("third");
    EXPECT_EQ(handler->requests[0]->Written,
              GrpcWebFrame("first") + GrpcWebFrame("") + GrpcWebFrame("third"));
    EXPECT_FALSE(handler->requests[0]->Completed);
    call->Complete();
    EXPECT_TRUE(handler->requests[0]->Completed);
    EXPECT_EQ(call->ReadResponse(), "done");
    EXPECT_EQ(handler->requests[0]->Request.BodyKind, http::HttpBodyKind::Streamed);
    EXPECT_EQ(handler->requests[0]->Request.Uri, "https://portal.test:8443/a.B/Upload");
}

TEST_F(ChannelFixture, StreamingCallWithoutMessagesCompletesAnEmptyStream) {
    auto channel = Open({Ok("empty")}, std::nullopt);
    auto call = channel->CreateCallInvoker()->StartClientStreamingCall("/a.B/Upload", {});
    call->Complete();
    EXPECT_EQ(call->ReadResponse(), "empty");
    EXPECT_EQ(handler->requests[0]->Written, "");
    EXPECT_TRUE(handler->requests[0]->Completed);
}

TEST_F(ChannelFixture, ReleasingAStreamingCallBeforeCompleteAbortsTheRequest) {
    auto channel = Open({Ok("never")}, std::nullopt);
    {
        auto call = channel->CreateCallInvoker()->StartClientStreamingCall("/a.B/Upload", {});
        call->Write("part");
    }
    ASSERT_EQ(handler->requests.size(), 1u);
    EXPECT_FALSE(handler->requests[0]->Completed);
    EXPECT_TRUE(handler->requests[0]->Aborted);
}

TEST_F(ChannelFixture, StreamingCallReplaysEverythingOnARetry) {
    auto channel = Open({TrailersOnly(StatusCode::Unavailable), Ok("stored")}, RetryUnavailable());
    auto call = channel->CreateCallInvoker()->StartClientStreamingCall("/a.B/Upload", {});
    call->Write("m1");
    call->Write("m2");
    call->Complete();
    EXPECT_EQ(call->ReadResponse(), "stored");
    ASSERT_EQ(handler->requests.size(), 2u);
    EXPECT_EQ(handler->requests[1]->Written, GrpcWebFrame("m1") + GrpcWebFrame("m2"));
    EXPECT_TRUE(handler->requests[1]->Completed);
}

TEST_F(ChannelFixture, StreamingCallRetriesMidStreamWhileItHoldsEverythingSent) {
    FakeAnswer dropped;
    dropped.AnswerAfterWrites = 2;
    dropped.HeadError = http::HttpErrorKind::ConnectionLost;
    auto channel = Open({dropped, Ok("stored")}, RetryUnavailable());
    auto call = channel->CreateCallInvoker()->StartClientStreamingCall("/a.B/Upload", {});
    call->Write("m1");
    call->Write("m2");  // the first connection drops here; the second attempt gets m1 and m2
    call->Write("m3");
    call->Complete();
    EXPECT_EQ(call->ReadResponse(), "stored");
    ASSERT_EQ(handler->requests.size(), 2u);
    EXPECT_EQ(handler->requests[1]->Written, GrpcWebFrame("m1") + GrpcWebFrame("m2") + GrpcWebFrame("m3"));
}

TEST_F(ChannelFixture, StreamingCallPastTheReplayBufferIsCommitted) {
    auto channel =
        Open({TrailersOnly(StatusCode::Unavailable), Ok("stored")}, RetryUnavailable(), nullptr, 20);
    auto call = channel->CreateCallInvoker()->StartClientStreamingCall("/a.B/Upload", {});
    call->Write("0123456789");  // 15 bytes framed: kept
    call->Write("0123456789");  // 30: past the buffer
    call->Complete();
    EXPECT_EQ(CodeOf([&] { call->ReadResponse(); }), StatusCode::Unavailable);
    EXPECT_EQ(handler->requests.size(), 1u);
}

TEST_F(ChannelFixture, ServerThatRefusesMidStreamEndsTheCallWithItsStatus) {
    auto refusing = TrailersOnly(StatusCode::PermissionDenied, "not yours");
    refusing.AnswerAfterWrites = 2;
    auto channel = Open({refusing}, RetryUnavailable());
    auto call = channel->CreateCallInvoker()->StartClientStreamingCall("/a.B/Upload", {});
    call->Write("metadata");
    try {
        call->Write("chunk");
        FAIL();
    } catch (const RpcError& error) {
        EXPECT_EQ(error.Code(), StatusCode::PermissionDenied);
        EXPECT_EQ(error.Detail(), "not yours");
    }
    EXPECT_EQ(CodeOf([&] { call->Write("more"); }), StatusCode::PermissionDenied);
    EXPECT_EQ(CodeOf([&] { call->Complete(); }), StatusCode::PermissionDenied);
    EXPECT_EQ(CodeOf([&] { call->ReadResponse(); }), StatusCode::PermissionDenied);
    EXPECT_EQ(call->GetStatus().Code, StatusCode::PermissionDenied);
    EXPECT_EQ(handler->requests.size(), 1u);
    EXPECT_FALSE(handler->requests[0]->Completed);
}

TEST(GrpcChannelAddress, ParseTable) {
    struct Case {
        const char* text;
        const char* origin;  // null: does not parse
    };
    const Case cases[] = {
        {"https://portal.test", "https://portal.test"},
        {"https://portal.test:8443/", "https://portal.test:8443"},
        {"HTTPS://Portal.Test/a/b?c#d", "https://Portal.Test"},
        {"http://127.0.0.1:80", "http://127.0.0.1:80"},
        {"https://[::1]:9000/x", "https://[::1]:9000"},
        {"https://user:pw@host.test", "https://host.test"},
        {"https://host.test:", "https://host.test"},
        {"https://", nullptr},
        {"https:///path", nullptr},
        {"https://host.test:99999", nullptr},
        {"https://host.test:8a", nullptr},
        {"https://ho st.test", nullptr},
        {"https://host.test/a b", nullptr},
        {"https://[::1", nullptr},
        {"https://[zz]", nullptr},
        {"https://bad%zzhost", nullptr},
        {"portal.test:443", nullptr},
        {"localhost", nullptr},
        {"", nullptr},
        {"://host", nullptr},
        {"1http://host", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = ChannelAddress::Parse(c.text);
        if (c.origin == nullptr) {
            EXPECT_FALSE(address) << address->Origin();
        } else {
            ASSERT_TRUE(address);
            EXPECT_EQ(address->Origin(), c.origin);
        }
    }
}

TEST(GrpcChannelAddress, ChannelRefusesAddressesItCannotServe) {
    const auto handler = std::make_shared<FakeGrpcWebServer>(std::vector<FakeAnswer>{Ok("")});
    struct Case {
        const char* address;
        std::shared_ptr<ChannelCredentials> credentials;
        const char* message;
    };
    const Case cases[] = {
        {"https://", nullptr, "not a valid absolute URI"},
        {"ftp://host.test", nullptr, "unsupported scheme 'ftp'"},
        {"http://host.test", Bearer("secret-token"), "plain http"},
        {"https://host.test", ChannelCredentials::Insecure(), "insecure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        GrpcChannelOptions options;
        options.HttpHandler = handler;
        options.Credentials = c.credentials;
        try {
            GrpcChannel::ForAddress(c.address, options);
            ADD_FAILURE();
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos);
        }
    }
    EXPECT_TRUE(handler->requests.empty());
    GrpcChannelOptions plain;
    plain.HttpHandler = handler;
    EXPECT_NO_THROW(GrpcChannel::ForAddress("http://host.test", plain));
    EXPECT_THROW(ChannelCredentials::Create(ChannelCredentials::Insecure(),
                                            CallCredentials::FromInterceptor([](auto&, auto&) {})),
                 std::invalid_argument);
}

TEST(GrpcChannelLifetime, ShutDownChannelRefusesNewCalls) {
    GrpcChannelOptions options;
    options.HttpHandler = std::make_shared<FakeGrpcWebServer>(std::vector<FakeAnswer>{Ok("")});
    auto channel = GrpcChannel::ForAddress("https://host.test", options);
    auto invoker = channel->CreateCallInvoker();
    channel->ShutdownAsync();
    EXPECT_THROW(invoker->UnaryCall("/a.B/C", "", {}), apphost::ObjectDisposedError);
}

}  // namespace
}  // namespace kelvane::grpcweb
