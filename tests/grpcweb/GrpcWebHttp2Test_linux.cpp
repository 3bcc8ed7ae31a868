// The channel over the real socket handler against an HTTP/2 server that answers a client-streaming
// call at once with a status and resets the stream while the client still writes.
#include <gtest/gtest.h>

#include "platform/grpcweb/GrpcChannel.h"
#include "platform/http/SocketHandler.h"
#include "support/ManualTimeProvider.h"
#include "support/TestHttp2Server.h"
#include "support/TestHttpsServer.h"
#include "tests/grpcweb/GrpcWebTestSupport.h"

namespace kelvane::grpcweb {
namespace {

TEST(GrpcWebHttp2, AnEarlyStatusIsTheCallsStatusNotTheResetThatFollows) {
    testing::TestHttp2Server server;
    testing::ScopedSslCertFile trust(testing::TestCertificateAuthority::Shared().CertificateFile());
    testing::ManualTimeProvider time;
    for (const char* method : {"/pkg.Store/EarlyStatus", "/pkg.Store/EarlyTrailers"}) {
        GrpcChannelOptions options;
        options.HttpHandler = std::make_shared<http::SocketHandler>();
        options.Credentials = testing::Bearer("dev-token-1234567890");
        options.Config = testing::RetryUnavailable();
        options.Time = &time;
        auto channel = GrpcChannel::ForAddress(server.BaseUrl(), std::move(options));
        auto call = channel->CreateCallInvoker()->StartClientStreamingCall(method, {});
        const std::string message(1000000, 'm');
        try {
            for (int i = 0; i < 1000; ++i) call->Write(message);
            call->Complete();
            call->ReadResponse();
            ADD_FAILURE() << method << ": no status";
        } catch (const RpcError& error) {
            EXPECT_EQ(error.GetStatus().Code, StatusCode::PermissionDenied) << method << ": " << error.what();
            EXPECT_EQ(error.GetStatus().Detail, "not yours") << method;
        }
    }
}

}  // namespace
}  // namespace kelvane::grpcweb
