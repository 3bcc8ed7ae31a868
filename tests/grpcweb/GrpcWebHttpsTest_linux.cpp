// The channel against a gRPC-Web server in the test process on 127.0.0.1 over HTTPS, through the
// real socket handler.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/grpcweb/GrpcChannel.h"
#include "platform/http/SocketHandler.h"
#include "support/ManualTimeProvider.h"
#include "support/TestHttpsServer.h"
#include "tests/grpcweb/GrpcWebTestSupport.h"

namespace kelvane::grpcweb {
namespace {

using namespace std::chrono_literals;
using testing::TestHttpsServer;

void Answer(httplib::Response& response, std::string_view payload) {
    response.status = 200;
    response.set_content(
        testing::GrpcWebFrame(payload) + testing::TrailerFrame("grpc-status: 0\r\ngrpc-message: \r\n"),
        "application/grpc-web+proto");
}

void AnswerTrailersOnly(httplib::Response& response, StatusCode code, const std::string& message) {
    response.status = 200;
    response.set_header("grpc-status", std::to_string(static_cast<int>(code)));
    response.set_header("grpc-message", message);
    response.set_content("", "application/grpc-web");
}

// Splits a request body into message payloads as its bytes come; independent of the channel's code.
struct FrameSplitter {
    std::string pending;
    std::vector<std::string> messages;
    void Push(const char* data, std::size_t size) {
        pending.append(data, size);
        while (pending.size() >= 5) {
            const auto byte = [&](int i) {
                return static_cast<std::uint32_t>(static_cast<unsigned char>(pending[i]));
            };
            const std::size_t length = (byte(1) << 24) | (byte(2) << 16) | (byte(3) << 8) | byte(4);
            if (pending.size() < 5 + length) return;
            messages.push_back(pending.substr(5, length));
            pending.erase(0, 5 + length);
        }
    }
};

struct RecordedRequest {
    std::string Path;
    std::string ContentType;
    std::string Authorization;
    bool HasTimeout = false;
    std::string Body;
};

// Counts the requests that reach the transport, answered or not.
class CountingHandler : public http::DelegatingHandler {
  public:
    using DelegatingHandler::DelegatingHandler;
    std::unique_ptr<http::HttpExchange> Start(http::HttpRequest request, std::stop_token cancel) override {
        ++started;
        return Inner().Start(std::move(request), cancel);
    }
    std::atomic<int> started = 0;
};

struct HttpsFixture : ::testing::Test {
    TestHttpsServer server;
    std::unique_ptr<testing::ScopedSslCertFile> trust;
    testing::ManualTimeProvider time;
    std::shared_ptr<CountingHandler> transport =
        std::make_shared<CountingHandler>(std::make_shared<http::SocketHandler>());
    std::mutex mutex;
    std::vector<RecordedRequest> requests;

    void Record(const httplib::Request& request, std::string body = {}) {
        std::lock_guard lock(mutex);
        requests.push_back({request.path, request.get_header_value("content-type"),
                            request.get_header_value("authorization"), request.has_header("grpc-timeout"),
                            std::move(body)});
    }
    std::size_t Hits() {
        std::lock_guard lock(mutex);
        return requests.size();
    }

    // A method that always ends with this status, trailers-only.
    void ServeStatus(const std::string& path, StatusCode code, const std::string& message) {
        server.Http().Post(
            path, [this, code, message](const httplib::Request& request, httplib::Response& response) {
                Record(request);
                AnswerTrailersOnly(response, code, message);
            });
    }

    void Serve() {
        server.Start();
        trust = std::make_unique<testing::ScopedSslCertFile>(server.CaFile());
    }

    std::shared_ptr<GrpcChannel> Open(const std::string& address,
                                      std::shared_ptr<ChannelCredentials> credentials = {}) {
        GrpcChannelOptions options;
        options.HttpHandler = transport;
        options.Credentials = credentials ? std::move(credentials) : testing::Bearer("dev-token-1234567890");
        options.Config = testing::RetryUnavailable();
        options.Time = &time;
        return GrpcChannel::ForAddress(address, std::move(options));
    }

    static Status StatusOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const RpcError& error) {
            return error.GetStatus();
        }
        return Status();
    }
};

TEST_F(HttpsFixture, UnaryCallCarriesBearerPathAndContentType) {
    server.Http().Post("/pkg.Echo/Say", [&](const httplib::Request& request, httplib::Response& response) {
        Record(request, request.body);
        FrameSplitter split;
        split.Push(request.body.data(), request.body.size());
        Answer(response, split.messages.size() == 1 ? "echo:" + split.messages[0] : "bad");
    });
    Serve();
    auto channel = Open(server.BaseUrl());
    EXPECT_EQ(channel->CreateCallInvoker()->UnaryCall("/pkg.Echo/Say", "hi", {}), "echo:hi");
    ASSERT_EQ(Hits(), 1u);
    EXPECT_EQ(requests[0].Path, "/pkg.Echo/Say");
    EXPECT_EQ(requests[0].ContentType, "application/grpc-web");
    EXPECT_EQ(requests[0].Authorization, "Bearer dev-token-1234567890");
    EXPECT_FALSE(requests[0].HasTimeout);
}

TEST_F(HttpsFixture, ClientStreamingCallOfManyMegabytesArrivesInOrderAndWhole) {
    constexpr int kMessages = 48;
    const auto message = [](int i) {
        std::string bytes(250'000 + static_cast<std::size_t>(i), '\0');
        for (std::size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<char>((i * 31 + j) & 0xff);
        return bytes;
    };
    std::vector<std::string> received;
    server.Http().Post("/pkg.Store/Upload", [&](const httplib::Request& request, httplib::Response& response,
                                                const httplib::ContentReader& read) {
        Record(request);
        FrameSplitter split;
        read([&](const char* data, std::size_t size) {
            split.Push(data, size);
            return true;
        });
        received = std::move(split.messages);
        Answer(response, std::to_string(received.size()) + (split.pending.empty() ? "" : "+rest"));
    });
    Serve();
    auto channel = Open(server.BaseUrl());
    auto call = channel->CreateCallInvoker()->StartClientStreamingCall("/pkg.Store/Upload", {});
    for (int i = 0; i < kMessages; ++i) call->Write(message(i));
    call->Complete();
    EXPECT_EQ(call->ReadResponse(), std::to_string(kMessages));
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) EXPECT_TRUE(received[static_cast<std::size_t>(i)] == message(i)) << i;
    EXPECT_EQ(Hits(), 1u);
}

TEST_F(HttpsFixture, UnavailableIsRetriedToFiveAttemptsWithBoundedDelays) {
    ServeStatus("/pkg.Svc/Down", StatusCode::Unavailable, "maintenance");
    Serve();
    auto channel = Open(server.BaseUrl());
    const auto status = StatusOf([&] { channel->CreateCallInvoker()->UnaryCall("/pkg.Svc/Down", "x", {}); });
    EXPECT_EQ(status.Code, StatusCode::Unavailable);
    EXPECT_EQ(status.Detail, "maintenance");
    EXPECT_EQ(Hits(), 5u);
    const auto delays = time.Delays();
    const std::chrono::nanoseconds ceilings[] = {100ms, 150ms, 225ms, 337500us};
    ASSERT_EQ(delays.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_GE(delays[i], 0ns);
        EXPECT_LE(delays[i], ceilings[i]) << i;
    }
}

TEST_F(HttpsFixture, UnavailableThatClearsAfterTwoAttempts) {
    server.Http().Post("/pkg.Svc/Flaky", [&](const httplib::Request& request, httplib::Response& response) {
        Record(request, request.body);
        if (Hits() <= 2)
            AnswerTrailersOnly(response, StatusCode::Unavailable, "busy");
        else
            Answer(response, "ok");
    });
    Serve();
    auto channel = Open(server.BaseUrl());
    EXPECT_EQ(channel->CreateCallInvoker()->UnaryCall("/pkg.Svc/Flaky", "x", {}), "ok");
    EXPECT_EQ(Hits(), 3u);
    EXPECT_EQ(time.Delays().size(), 2u);
}

TEST_F(HttpsFixture, RefusalsAreNotRetried) {
    ServeStatus("/pkg.Svc/Denied", StatusCode::PermissionDenied, "not yours");
    ServeStatus("/pkg.Svc/Who", StatusCode::Unauthenticated, "bad token");
    Serve();
    auto channel = Open(server.BaseUrl());
    auto invoker = channel->CreateCallInvoker();
    EXPECT_EQ(StatusOf([&] { invoker->UnaryCall("/pkg.Svc/Denied", "x", {}); }).Code,
              StatusCode::PermissionDenied);
    EXPECT_EQ(Hits(), 1u);
    EXPECT_EQ(StatusOf([&] { invoker->UnaryCall("/pkg.Svc/Who", "x", {}); }).Code,
              StatusCode::Unauthenticated);
    EXPECT_EQ(Hits(), 2u);
    EXPECT_TRUE(time.Delays().empty());
}

TEST_F(HttpsFixture, ServerThatRefusesAfterTheFirstMessageAndStopsReadingEndsTheUpload) {
    server.Http().Post("/pkg.Store/Upload", [&](const httplib::Request& request, httplib::Response& response,
                                                const httplib::ContentReader& read) {
        Record(request);
        FrameSplitter split;
        read([&](const char* data, std::size_t size) {
            split.Push(data, size);
            return split.messages.empty();  // stop reading after the first message
        });
        AnswerTrailersOnly(response, StatusCode::PermissionDenied, "upload refused");
        response.set_header("Connection", "close");
    });
    Serve();
    auto channel = Open(server.BaseUrl());
    auto call = channel->CreateCallInvoker()->StartClientStreamingCall("/pkg.Store/Upload", {});
    const std::string chunk(1'000'000, 'c');
    const auto status = StatusOf([&] {
        call->Write("metadata");
        // Far more than the socket buffers hold: the writes must end when the server gives up.
        for (int i = 0; i < 200; ++i) call->Write(chunk);
        call->Complete();
        call->ReadResponse();
    });
    EXPECT_EQ(status.Code, StatusCode::PermissionDenied) << status.ToString();
    EXPECT_EQ(status.Detail, "upload refused");
    EXPECT_EQ(Hits(), 1u);
}

TEST_F(HttpsFixture, UntrustedCertificateIsUnavailableAfterTheRetries) {
    testing::TestCertificateAuthority stranger("Nobody Trusts This CA");
    TestHttpsServer untrusted(TestHttpsServer::Options{&stranger});
    untrusted.Http().Post("/pkg.Svc/Any", [&](const httplib::Request& request, httplib::Response& response) {
        Record(request);
        Answer(response, "should not be reached");
    });
    untrusted.Start();
    Serve();  // trusts the shared test CA only
    auto channel = Open(untrusted.BaseUrl());
    const auto status = StatusOf([&] { channel->CreateCallInvoker()->UnaryCall("/pkg.Svc/Any", "x", {}); });
    EXPECT_EQ(status.Code, StatusCode::Unavailable) << status.ToString();
    EXPECT_EQ(transport->started.load(), 5);
    EXPECT_EQ(Hits(), 0u);
    EXPECT_EQ(status.Detail.find("dev-token"), std::string::npos);
}

TEST_F(HttpsFixture, ClosedPortIsUnavailableAfterTheRetries) {
    Serve();
    const auto address = server.BaseUrl();
    server.Stop();
    auto channel = Open(address);
    const auto status = StatusOf([&] { channel->CreateCallInvoker()->UnaryCall("/pkg.Svc/Any", "x", {}); });
    EXPECT_EQ(status.Code, StatusCode::Unavailable) << status.ToString();
    EXPECT_EQ(transport->started.load(), 5);
    EXPECT_EQ(time.Delays().size(), 4u);
}

}  // namespace
}  // namespace kelvane::grpcweb
