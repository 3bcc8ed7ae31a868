// How the channel reads answers: frames, trailers, trailers-only replies, HTTP statuses and
// transport failures, over a fake HTTP handler.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/grpcweb/GrpcChannel.h"
#include "platform/grpcweb/GrpcWebFraming.h"
#include "tests/grpcweb/FakeGrpcWebServer.h"

namespace kelvane::grpcweb {
namespace {

using testing::FakeAnswer;
using testing::FakeGrpcWebServer;
using testing::GrpcWebFrame;
using testing::TrailerFrame;

const std::string kOkTrailer = TrailerFrame("grpc-status: 0\r\n");

struct Outcome {
    std::optional<std::string> Payload;
    Status Result;
};

Outcome CallWith(FakeAnswer answer, std::size_t maxReceive = 4 * 1024 * 1024) {
    auto handler = std::make_shared<FakeGrpcWebServer>(std::vector<FakeAnswer>{std::move(answer)});
    GrpcChannelOptions options;
    options.HttpHandler = handler;
    options.MaxReceiveMessageSize = maxReceive;
    auto channel = GrpcChannel::ForAddress("https://portal.test", std::move(options));
    try {
        auto payload = channel->CreateCallInvoker()->UnaryCall("/pkg.Service/Method", "req", {});
        return {payload.ToString(), Status()};
    } catch (const RpcError& error) {
        return {std::nullopt, error.GetStatus()};
    }
}

// Every way of cutting the body into reads gives the same answer.
TEST(GrpcWebAnswer, FramesSplitAcrossReadsAtEveryByte) {
    const auto body = GrpcWebFrame("hello") + TrailerFrame("grpc-status: 0\r\ngrpc-message: fine\r\n");
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        SCOPED_TRACE(cut);
        FakeAnswer answer;
        answer.Body = {body.substr(0, cut), body.substr(cut)};
        const auto outcome = CallWith(answer);
        ASSERT_TRUE(outcome.Payload) << outcome.Result.ToString();
        EXPECT_EQ(*outcome.Payload, "hello");
    }
    FakeAnswer bytewise;
    for (const char c : body) bytewise.Body.emplace_back(1, c);
    EXPECT_EQ(CallWith(bytewise).Payload, "hello");
}

TEST(GrpcWebAnswer, Table) {
    struct Case {
        const char* name;
        FakeAnswer answer;
        std::optional<std::string> payload;  // success
        StatusCode code = StatusCode::OK;    // failure
        std::string detail = {};             // part of the failure's detail
    };
    const auto headers = [](std::vector<std::pair<std::string, std::string>> extra, int status = 200) {
        FakeAnswer answer;
        answer.StatusCode = status;
        answer.Headers = std::move(extra);
        return answer;
    };
    const auto body = [](std::vector<std::string> chunks) {
        FakeAnswer answer;
        answer.Body = std::move(chunks);
        return answer;
    };
    const auto failing = [](auto member, http::HttpErrorKind kind) {
        FakeAnswer answer;
        answer.Body = {GrpcWebFrame("x")};
        answer.*member = kind;
        return answer;
    };
    const auto trailed = [](std::string body, std::vector<std::pair<std::string, std::string>> trailers) {
        FakeAnswer answer;
        answer.Body = {std::move(body)};
        answer.Trailers = std::move(trailers);
        return answer;
    };
    const auto withContentType = [](std::string type) {
        FakeAnswer answer;
        answer.Headers = {{"Content-Type", std::move(type)}};
        answer.Body = {GrpcWebFrame("m") + TrailerFrame("grpc-status: 0\r\n")};
        return answer;
    };

    const std::vector<Case> cases = {
        {"message and trailer in one read", body({GrpcWebFrame("abc") + kOkTrailer}), "abc"},
        {"empty message", body({GrpcWebFrame("") + kOkTrailer}), ""},
        {"trailer split across reads",
         body(
             {GrpcWebFrame("abc") + kOkTrailer.substr(0, 7), kOkTrailer.substr(7, 4), kOkTrailer.substr(11)}),
         "abc"},
        {"trailer names in any case, bare line ends",
         body({GrpcWebFrame("abc") + TrailerFrame("Grpc-Status:0\ngrpc-message: x\n")}), "abc"},
        {"content type with +proto", withContentType("application/grpc-web+proto"), "m"},
        {"content type with a parameter, other case", withContentType("Application/GRPC-Web; charset=utf-8"),
         "m"},
        {"status in the trailer frame",
         body({TrailerFrame("grpc-status: 5\r\ngrpc-message: no%20such%20app\r\n")}), std::nullopt,
         StatusCode::NotFound, "no such app"},
        {"percent-encoded message",
         body({TrailerFrame("grpc-status: 3\r\ngrpc-message: caf%C3%A9 100%25 %zz%4\r\n")}), std::nullopt,
         StatusCode::InvalidArgument, "caf\xC3\xA9 100% %zz%4"},
        {"status without a name", body({TrailerFrame("grpc-status: 42\r\n")}), std::nullopt,
         static_cast<StatusCode>(42)},
        {"trailers-only", headers({{"grpc-status", "7"}, {"grpc-message", "denied%21"}}), std::nullopt,
         StatusCode::PermissionDenied, "denied!"},
        {"trailers-only OK has no message",
         headers({{"content-type", "application/grpc-web"}, {"grpc-status", "0"}}), std::nullopt,
         StatusCode::Internal, "without a response message"},
        {"non-200 with grpc-status", headers({{"grpc-status", "8"}}, 500), std::nullopt,
         StatusCode::ResourceExhausted},
        {"401", headers({}, 401), std::nullopt, StatusCode::Unauthenticated, "HTTP status code 401"},
        {"403", headers({}, 403), std::nullopt, StatusCode::PermissionDenied},
        {"404", headers({}, 404), std::nullopt, StatusCode::Unimplemented},
        {"429", headers({}, 429), std::nullopt, StatusCode::Unavailable},
        {"502", headers({}, 502), std::nullopt, StatusCode::Unavailable},
        {"503", headers({}, 503), std::nullopt, StatusCode::Unavailable},
        {"504", headers({}, 504), std::nullopt, StatusCode::Unavailable},
        {"500", headers({}, 500), std::nullopt, StatusCode::Unknown},
        {"302", headers({{"location", "/"}}, 302), std::nullopt, StatusCode::Unknown},
        {"no content type", headers({}), std::nullopt, StatusCode::Internal, "no content type"},
        {"html page", withContentType("text/html"), std::nullopt, StatusCode::Internal, "'text/html'"},
        {"no trailer", body({GrpcWebFrame("abc")}), std::nullopt, StatusCode::Internal, "without trailers"},
        {"empty body", body({}), std::nullopt, StatusCode::Internal, "without trailers"},
        {"cut inside a frame header", body({GrpcWebFrame("abc").substr(0, 3)}), std::nullopt,
         StatusCode::Internal, "inside a frame"},
        {"frame longer than the body", body({GrpcWebFrame("abcdefgh").substr(0, 9)}), std::nullopt,
         StatusCode::Internal, "inside a frame"},
        {"cut inside the trailer", body({GrpcWebFrame("abc") + kOkTrailer.substr(0, 10)}), std::nullopt,
         StatusCode::Internal, "inside a frame"},
        {"trailer without grpc-status", body({GrpcWebFrame("abc") + TrailerFrame("grpc-message: hi\r\n")}),
         std::nullopt, StatusCode::Internal, "no grpc-status"},
        {"malformed trailer line", body({GrpcWebFrame("abc") + TrailerFrame("grpc-status 0\r\n")}),
         std::nullopt, StatusCode::Internal, "Malformed response trailers"},
        {"malformed grpc-status", body({GrpcWebFrame("abc") + TrailerFrame("grpc-status: zero\r\n")}),
         std::nullopt, StatusCode::Internal, "grpc-status 'zero'"},
        {"OK without a message", body({kOkTrailer}), std::nullopt, StatusCode::Internal,
         "without a response message"},
        {"two messages", body({GrpcWebFrame("a") + GrpcWebFrame("b") + kOkTrailer}), std::nullopt,
         StatusCode::Internal, "more than one"},
        {"compressed message", body({GrpcWebFrame("a", 0x01) + kOkTrailer}), std::nullopt,
         StatusCode::Internal, "compressed message"},
        // One call has one status: two of them, whatever they say and wherever they are, and
        // anything that could hide a line from one reader of the block, make the answer malformed.
        {"OK, then a failure in one trailer frame",
         body({GrpcWebFrame("a") + TrailerFrame("grpc-status: 0\r\ngrpc-status: 13\r\n")}), std::nullopt,
         StatusCode::Internal, "more than one grpc-status"},
        {"a failure, then OK in one trailer frame",
         body({GrpcWebFrame("a") + TrailerFrame("grpc-status: 13\r\nGrpc-Status: 0\r\n")}), std::nullopt,
         StatusCode::Internal, "more than one grpc-status"},
        {"OK twice in one trailer frame",
         body({GrpcWebFrame("a") + TrailerFrame("grpc-status: 0\r\ngrpc-status: 0\r\n")}), std::nullopt,
         StatusCode::Internal, "more than one grpc-status"},
        {"trailers-only with two statuses", headers({{"grpc-status", "14"}, {"grpc-status", "0"}}),
         std::nullopt, StatusCode::Internal, "more than one grpc-status"},
        {"trailer frame OK, HTTP trailers a failure",
         trailed(GrpcWebFrame("a") + kOkTrailer, {{"grpc-status", "13"}}), std::nullopt, StatusCode::Internal,
         "another in the HTTP trailers"},
        {"trailer frame a failure, HTTP trailers OK",
         trailed(GrpcWebFrame("a") + TrailerFrame("grpc-status: 5\r\n"), {{"Grpc-Status", "0"}}),
         std::nullopt, StatusCode::Internal, "another in the HTTP trailers"},
        {"HTTP trailers without a status", trailed(GrpcWebFrame("a") + kOkTrailer, {{"x-checksum", "1"}}),
         "a"},
        {"a bare CR hides a line",
         body({GrpcWebFrame("a") + TrailerFrame("x-a:1\rgrpc-status:13\r\ngrpc-status:0")}), std::nullopt,
         StatusCode::Internal, "Malformed response trailers"},
        {"a CR at the end of a value", body({GrpcWebFrame("a") + TrailerFrame("grpc-status: 0\r\r\n")}),
         std::nullopt, StatusCode::Internal, "Malformed response trailers"},
        {"a NUL in a value",
         body({GrpcWebFrame("a") +
               TrailerFrame(std::string("x-a: 1") + '\0' + "grpc-status: 13\r\ngrpc-status: 0\r\n")}),
         std::nullopt, StatusCode::Internal, "Malformed response trailers"},
        {"a folded line", body({GrpcWebFrame("a") + TrailerFrame("grpc-status: 0\r\n grpc-status: 13\r\n")}),
         std::nullopt, StatusCode::Internal, "Malformed response trailers"},
        {"message flagged 0x02", body({GrpcWebFrame("a", 0x02) + kOkTrailer}), std::nullopt,
         StatusCode::Internal, "undefined flags 0x02"},
        {"message flagged 0x40", body({GrpcWebFrame("a", 0x40) + kOkTrailer}), std::nullopt,
         StatusCode::Internal, "undefined flags 0x40"},
        {"trailer flagged 0x81 with plain content",
         body({GrpcWebFrame("a") + GrpcWebFrame("grpc-status: 0\r\n", 0x81)}), std::nullopt,
         StatusCode::Internal, "compressed trailers"},
        {"trailer flagged 0xc0", body({GrpcWebFrame("a") + GrpcWebFrame("grpc-status: 0\r\n", 0xc0)}),
         std::nullopt, StatusCode::Internal, "undefined flags 0xc0"},
        {"data after the trailer", body({GrpcWebFrame("a") + kOkTrailer + GrpcWebFrame("b")}), std::nullopt,
         StatusCode::Internal, "after its trailers"},
        {"refused connection", failing(&FakeAnswer::StartError, http::HttpErrorKind::ConnectFailed),
         std::nullopt, StatusCode::Unavailable, "failed"},
        {"name not resolved", failing(&FakeAnswer::HeadError, http::HttpErrorKind::NameResolution),
         std::nullopt, StatusCode::Unavailable},
        {"untrusted certificate", failing(&FakeAnswer::HeadError, http::HttpErrorKind::SecureConnection),
         std::nullopt, StatusCode::Unavailable},
        {"connection lost in the body", failing(&FakeAnswer::BodyError, http::HttpErrorKind::ConnectionLost),
         std::nullopt, StatusCode::Unavailable, "body cut"},
        {"broken HTTP", failing(&FakeAnswer::HeadError, http::HttpErrorKind::Protocol), std::nullopt,
         StatusCode::Internal},
        {"cancelled", failing(&FakeAnswer::HeadError, http::HttpErrorKind::Canceled), std::nullopt,
         StatusCode::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = CallWith(c.answer);
        if (c.payload) {
            ASSERT_TRUE(outcome.Payload) << outcome.Result.ToString();
            EXPECT_EQ(*outcome.Payload, *c.payload);
        } else {
            ASSERT_FALSE(outcome.Payload);
            EXPECT_EQ(outcome.Result.Code, c.code) << outcome.Result.ToString();
            EXPECT_NE(outcome.Result.Detail.find(c.detail), std::string::npos) << outcome.Result.Detail;
        }
    }
}

TEST(GrpcWebAnswer, MessageOverTheReceiveLimitIsRefusedBeforeItArrives) {
    FakeAnswer answer;
    answer.Body = {GrpcWebFrame(std::string(11, 'x')).substr(0, 5)};  // only the header of a long frame
    const auto outcome = CallWith(answer, 10);
    EXPECT_EQ(outcome.Result.Code, StatusCode::ResourceExhausted);
    answer.Body = {GrpcWebFrame(std::string(10, 'x')) +
                   kOkTrailer};  // the limit is for messages, not trailers
    const auto fits = CallWith(answer, 10);
    EXPECT_EQ(fits.Payload, std::string(10, 'x')) << fits.Result.ToString();
}

// Copies the bytes into the decoder's read space, as a transport reads them.
void Feed(wire::FrameDecoder& decoder, std::string_view bytes, std::vector<wire::Frame>& frames) {
    while (!bytes.empty()) {
        const auto space = decoder.ReadSpace();
        const auto take = std::min(space.size(), bytes.size());
        std::copy_n(bytes.data(), take, space.data());
        bytes.remove_prefix(take);
        decoder.Received(take, frames);
    }
}

TEST(GrpcWebFrameDecoder, SeveralFramesInOneReadAndOneFrameOverMany) {
    const auto body = GrpcWebFrame("one") + GrpcWebFrame("") + GrpcWebFrame("three") + kOkTrailer;
    wire::FrameDecoder decoder(1024);
    std::vector<wire::Frame> frames;
    Feed(decoder, body, frames);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].Payload, "one");
    EXPECT_EQ(frames[1].Payload, "");
    EXPECT_EQ(frames[2].Payload, "three");
    EXPECT_TRUE(frames[3].IsTrailer());
    EXPECT_TRUE(decoder.Idle());

    frames.clear();
    for (std::size_t i = 0; i < body.size(); ++i) {
        Feed(decoder, body.substr(i, 1), frames);
        EXPECT_EQ(decoder.Idle(), i + 1 == 8 || i + 1 == 13 || i + 1 == 23 || i + 1 == body.size()) << i;
    }
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].Payload, "three");
}

}  // namespace
}  // namespace kelvane::grpcweb
