#include "console/DevPortalClientFactory.h"

#include <gtest/gtest.h>

#include "platform/apphost/Errors.h"
#include "platform/apphost/ServiceCollection.h"
#include "platform/apphost/ServiceProvider.h"
#include "platform/logging/LoggerFactory.h"
#include "tests/grpcweb/FakeGrpcWebServer.h"

namespace kelvane::console {
namespace {

using testing::FakeAnswer;
using testing::FakeGrpcWebServer;

class FakeHandlers final : public hosting::IVornHttpHandlers {
  public:
    explicit FakeHandlers(std::shared_ptr<http::HttpMessageHandler> grpc) : grpc_(std::move(grpc)) {}
    void Dispose() override {}
    std::shared_ptr<http::HttpMessageHandler> DefaultHandler() const override { return nullptr; }
    std::shared_ptr<http::HttpMessageHandler> GrpcHandler() const override { return grpc_; }

  private:
    std::shared_ptr<http::HttpMessageHandler> grpc_;
};

const std::string kToken = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

struct FactoryFixture : ::testing::Test {
    std::shared_ptr<FakeGrpcWebServer> transport =
        std::make_shared<FakeGrpcWebServer>(std::vector<FakeAnswer>{[] {
            FakeAnswer answer;
            answer.Body = {testing::GrpcWebFrame("") + testing::TrailerFrame("grpc-status: 0\r\n")};
            return answer;
        }()});
    DevPortalClientFactory factory{nullptr, std::make_shared<FakeHandlers>(transport)};
};

TEST_F(FactoryFixture, AddressTable) {
    struct Case {
        std::optional<std::string> host;
        const char* address;
        const char* origin;  // null: refused before any request
        const char* error = "";
    };
    const Case cases[] = {
        {std::nullopt, "https://devportal.vorn.example", "https://devportal.vorn.example"},
        {"portal.test:8443", "https://portal.test:8443", "https://portal.test:8443"},
        {"portal.test", "https://portal.test", "https://portal.test"},
        {"https://portal.test/grpc", "https://portal.test/grpc", "https://portal.test"},
        {"httpbin.test:443", "https://httpbin.test:443", "https://httpbin.test:443"},
        {"", "https://", nullptr, "is not a valid absolute URI"},
        {"portal test", "https://portal test", nullptr, "is not a valid absolute URI"},
        {"https://portal.test:70000", "https://portal.test:70000", nullptr, "is not a valid absolute URI"},
        {"http://portal.test", "http://portal.test", nullptr, "plain http"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.value_or("(none)"));
        EXPECT_EQ(DevPortalClientFactory::PortalAddress(c.host), c.address);
        if (c.origin) {
            EXPECT_EQ(factory.CreateGrpcClient(kToken, c.host)->Address().Origin(), c.origin);
            continue;
        }
        try {
            factory.CreateGrpcClient(kToken, c.host);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.error), std::string::npos) << message;
            EXPECT_NE(message.find(std::string("'") + c.address + "'"), std::string::npos) << message;
            EXPECT_EQ(message.find(kToken), std::string::npos);
        }
    }
    EXPECT_TRUE(transport->requests.empty());
}

TEST_F(FactoryFixture, EveryCallCarriesTheBearerTokenOverTheGrpcChain) {
    auto channel = factory.CreateGrpcClient(kToken, "portal.test");
    auto invoker = channel->CreateCallInvoker();
    invoker->UnaryCall("/vorn.app.AppGrpcService/Exists", "", {});
    invoker->UnaryCall("/vorn.app.AppVersionGrpcService/List", "", {});
    ASSERT_EQ(transport->requests.size(), 2u);
    for (const auto& request : transport->requests)
        EXPECT_EQ(request->Request.Headers.Get("authorization"), "Bearer " + kToken);
    EXPECT_EQ(transport->requests[0]->Request.Uri, "https://portal.test/vorn.app.AppGrpcService/Exists");
}

TEST_F(FactoryFixture, OptionsCarryTheRetryPolicyAndCredentialsOnlyWithAToken) {
    const auto withToken = factory.CreateGrpcOptions(kToken);
    ASSERT_TRUE(withToken.Credentials);
    EXPECT_TRUE(withToken.Credentials->IsSecure());
    EXPECT_EQ(withToken.Credentials->CallCredentialsList().size(), 1u);
    EXPECT_EQ(withToken.HttpHandler, transport);
    ASSERT_TRUE(withToken.Config);
    const auto& configs = withToken.Config->MethodConfigs;
    ASSERT_EQ(configs.size(), 1u);
    ASSERT_EQ(configs[0].Names.size(), 1u);
    EXPECT_TRUE(configs[0].Names[0].Service.empty());
    ASSERT_TRUE(configs[0].RetryPolicy);
    const auto& retry = *configs[0].RetryPolicy;
    EXPECT_EQ(retry.MaxAttempts, 10);
    EXPECT_EQ(retry.InitialBackoff, std::chrono::milliseconds(100));
    EXPECT_EQ(retry.MaxBackoff, std::chrono::seconds(5));
    EXPECT_EQ(retry.BackoffMultiplier, 1.5);
    EXPECT_EQ(retry.RetryableStatusCodes, std::vector<grpcweb::StatusCode>{grpcweb::StatusCode::Unavailable});

    EXPECT_FALSE(factory.CreateGrpcOptions(std::nullopt).Credentials);
}

TEST_F(FactoryFixture, ConnectionCallsBothServicesWithItsToken) {
    const auto token = ClientToken::Parse(kToken);
    ASSERT_TRUE(token);
    auto connection = factory.GetConnectionForToken("portal.test:9443", *token, {});
    EXPECT_EQ(connection->Token(), *token);
    connection->AppClient().Exists({});
    connection->AppVersionClient().List({});
    ASSERT_EQ(transport->requests.size(), 2u);
    EXPECT_EQ(transport->requests[0]->Request.Uri, "https://portal.test:9443/vorn.app.AppGrpcService/Exists");
    EXPECT_EQ(transport->requests[1]->Request.Uri,
              "https://portal.test:9443/vorn.app.AppVersionGrpcService/List");
    for (const auto& request : transport->requests)
        EXPECT_EQ(request->Request.Headers.Get("authorization"), "Bearer " + kToken);
    EXPECT_NE(factory.GetConnectionForToken("portal.test:9443", *token, {})->Channel(),
              connection->Channel());
    EXPECT_THROW(factory.GetConnectionForToken("http://portal.test", *token, {}), std::invalid_argument);
}

TEST_F(FactoryFixture, DisposingTheConnectionCancelsItAndRefusesLaterCalls) {
    std::stop_source outer;
    auto connection =
        factory.GetConnectionForToken(std::nullopt, *ClientToken::Parse(kToken), outer.get_token());
    auto linked = factory.GetConnectionForToken(std::nullopt, *ClientToken::Parse(kToken), outer.get_token());
    EXPECT_FALSE(connection->Cancellation().stop_requested());
    connection->DisposeAsync();
    EXPECT_TRUE(connection->Cancellation().stop_requested());
    EXPECT_FALSE(outer.stop_requested());
    EXPECT_FALSE(linked->Cancellation().stop_requested());
    EXPECT_THROW(connection->AppClient().Exists({}), apphost::ObjectDisposedError);
    connection->DisposeAsync();
    EXPECT_TRUE(transport->requests.empty());

    outer.request_stop();  // the token given at creation reaches the connection
    EXPECT_TRUE(linked->Cancellation().stop_requested());
}

TEST(DevPortalClientFactoryWithoutChains, IsNotBuiltFromAContainerWithoutThem) {
    apphost::ServiceCollection services;
    services.AddSingleton<logging::ILoggerFactory>(std::make_shared<logging::LoggerFactory>());
    services.AddSingleton<IDevPortalClientFactory, DevPortalClientFactory>();
    auto provider = services.BuildServiceProvider();
    EXPECT_THROW(provider->GetRequiredService<IDevPortalClientFactory>(), apphost::InvalidOperationError);
}

}  // namespace
}  // namespace kelvane::console
