#include "console/DevPortalClientFactory.h"

#include <gtest/gtest.h>

#include "platform/apphost/Errors.h"
#include "platform/apphost/ServiceCollection.h"
#include "platform/apphost/ServiceProvider.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpProxy.h"
#include "platform/http/HttpSyntax.h"
#include "platform/logging/LoggerFactory.h"
#include "tests/grpcweb/FakeGrpcWebServer.h"

namespace kelvane::console {
namespace {

using testing::FakeAnswer;
using testing::FakeGrpcWebServer;

// Supplies a handler for gRPC only. The default one is null, so the requests the tests record can
// only have travelled through GrpcHandler.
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
        const char* shown = nullptr;  // the address as the error shows it, when not as typed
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
        {"HTTPS://Portal.Test", "HTTPS://Portal.Test", "https://Portal.Test"},
        {"ftp://portal.test", "ftp://portal.test", nullptr, "unsupported scheme 'ftp'"},
        {"https://[::1", "https://[::1", nullptr,
         "is not a valid absolute URI (the IPv6 address is malformed)"},
        // A password typed into the address is never repeated by the error.
        {"http://ci:Pa55word@portal.test", "http://ci:Pa55word@portal.test", nullptr, "plain http",
         "http://ci:***@portal.test"},
        // One the URI parser cannot read hides everything up to its last "@", the user name too.
        {"https://ci:Pa55word@[::1", "https://ci:Pa55word@[::1", nullptr, "IPv6 address is malformed",
         "https://***@[::1"},
        {"https://ci:Pa55word?x@portal.test", "https://ci:Pa55word?x@portal.test", nullptr,
         "is not a valid absolute URI", "https://***@portal.test"},
        {"ci:Pa55word/#@portal.test", "https://ci:Pa55word/#@portal.test", nullptr, "is not a valid absolute URI",
         "https://***@portal.test"},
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
            EXPECT_NE(message.find(std::string("'") + (c.shown ? c.shown : c.address) + "'"), std::string::npos)
                << message;
            EXPECT_EQ(message.find(kToken), std::string::npos);
            EXPECT_EQ(message.find("Pa55word"), std::string::npos) << message;
        }
    }
    EXPECT_TRUE(transport->requests.empty());
}

// Every layer that reads a URI accepts and refuses the same texts: the portal address, the channel,
// the HTTP client's base address, what logs show, and the proxy rules for the target and the proxy.
TEST_F(FactoryFixture, EveryReaderOfAUriAgrees) {
    struct Case {
        const char* uri;
        bool wellFormed;
    };
    const Case cases[] = {
        {"https://portal.test", true},        {"https://ci:pw@portal.test:8443/x?y#z", true},
        {"https://[::1]:8443", true},         {"https://127.0.0.1:9443/", true},
        {"https://portal.test:", true},       {"https://[::1", false},
        {"https://portal.test:99999", false}, {"https://portal.test:0", false},
        {"https://[zz]:8443", false},         {"https://[::1]x", false},
        {"https://a@b@portal.test", false},   {"https://bad%zzhost", false},
        {"https://999.1.1.1", false},         {"https://portal.test/a b", false},
        {"https://portal.test/a%2", false},
    };
    grpcweb::GrpcChannelOptions options;
    options.HttpHandler = transport;
    http::HttpClient client(transport);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const bool factoryTakes = [&] {
            try {
                factory.CreateGrpcClient(kToken, std::string(c.uri));
                return true;
            } catch (const std::invalid_argument&) {
                return false;
            }
        }();
        EXPECT_EQ(factoryTakes, c.wellFormed) << "portal factory";
        EXPECT_EQ(grpcweb::ChannelAddress::Parse(c.uri).has_value(), c.wellFormed) << "channel address";
        const bool channelTakes = [&] {
            try {
                grpcweb::GrpcChannel::ForAddress(c.uri, options);
                return true;
            } catch (const std::invalid_argument&) {
                return false;
            }
        }();
        EXPECT_EQ(channelTakes, c.wellFormed) << "channel";
        EXPECT_EQ(http::IsAbsoluteHttpUri(c.uri), c.wellFormed) << "HTTP client";
        const bool baseTaken = [&] {
            try {
                client.SetBaseAddress(c.uri);
                return true;
            } catch (const std::invalid_argument&) {
                return false;
            }
        }();
        EXPECT_EQ(baseTaken, c.wellFormed) << "HTTP client base address";
        EXPECT_EQ(http::UriForDisplay(c.uri) != "(malformed URI)", c.wellFormed) << "display";

        // A malformed target goes direct; a malformed proxy is refused.
        const auto proxyFor = [](std::string proxy) {
            return [proxy](std::string_view name) -> std::optional<std::string> {
                if (name == "https_proxy") return proxy;
                return std::nullopt;
            };
        };
        EXPECT_EQ(http::ChooseProxy(c.uri, proxyFor("http://proxy.test:3128"), std::nullopt).empty(),
                  !c.wellFormed)
            << "proxy target";
        const bool proxyTaken = [&] {
            try {
                return http::ChooseProxy("https://portal.test/", proxyFor(c.uri), std::nullopt) == c.uri;
            } catch (const std::invalid_argument& error) {
                EXPECT_EQ(std::string(error.what()).find(c.uri), std::string::npos) << error.what();
                return false;
            }
        }();
        EXPECT_EQ(proxyTaken, c.wellFormed) << "proxy URL";
    }
    EXPECT_TRUE(transport->requests.empty());
}

TEST_F(FactoryFixture, EveryCallCarriesTheBearerTokenOverTheGrpcChain) {
    auto channel = factory.CreateGrpcClient(kToken, "portal.test");
    auto invoker = channel->CreateCallInvoker();
    // Two calls to different services through one invoker show that the header is added per call
    // and not just to the first request.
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
    // The options carry the very handler that the handlers object returned, not a copy or a
    // wrapper.
    EXPECT_EQ(withToken.HttpHandler, transport);
    ASSERT_TRUE(withToken.Config);
    const auto& configs = withToken.Config->MethodConfigs;
    ASSERT_EQ(configs.size(), 1u);
    ASSERT_EQ(configs[0].Names.size(), 1u);
    // In a gRPC service config, a name with an empty service applies to every method, so this one
    // entry covers all services.
    EXPECT_TRUE(configs[0].Names[0].Service.empty());
    ASSERT_TRUE(configs[0].RetryPolicy);
    const auto& retry = *configs[0].RetryPolicy;
    // Ten attempts mean the first call plus up to nine retries. The backoff bound grows from 100
    // ms to 150, 225 and so on; at the ninth retry it is about 2563 ms, still below the 5 s
    // maximum.
    EXPECT_EQ(retry.MaxAttempts, 10);
    EXPECT_EQ(retry.InitialBackoff, std::chrono::milliseconds(100));
    EXPECT_EQ(retry.MaxBackoff, std::chrono::seconds(5));
    EXPECT_EQ(retry.BackoffMultiplier, 1.5);
    // Only Unavailable leads to a retry; other failures go straight to the caller.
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
    // Connections are not shared: the same host and token still yield a new channel each time.
    EXPECT_NE(factory.GetConnectionForToken("portal.test:9443", *token, {})->Channel(),
              connection->Channel());
    // The address rules from the table hold on this route too, and the refusal comes when the
    // connection is created rather than at its first call.
    EXPECT_THROW(factory.GetConnectionForToken("http://portal.test", *token, {}), std::invalid_argument);
}

TEST_F(FactoryFixture, DisposingTheConnectionCancelsItAndRefusesLaterCalls) {
    std::stop_source outer;
    auto connection =
        factory.GetConnectionForToken(std::nullopt, *ClientToken::Parse(kToken), outer.get_token());
    // A second connection on the same outer token shows that disposing the first affects neither
    // its sibling nor the caller's own stop source.
    auto linked = factory.GetConnectionForToken(std::nullopt, *ClientToken::Parse(kToken), outer.get_token());
    EXPECT_FALSE(connection->Cancellation().stop_requested());
    connection->DisposeAsync();
    EXPECT_TRUE(connection->Cancellation().stop_requested());
    EXPECT_FALSE(outer.stop_requested());
    EXPECT_FALSE(linked->Cancellation().stop_requested());
    EXPECT_THROW(connection->AppClient().Exists({}), apphost::ObjectDisposedError);
    // Disposing twice must be harmless.
    connection->DisposeAsync();
    EXPECT_TRUE(transport->requests.empty());

    outer.request_stop();  // the token given at creation reaches the connection
    EXPECT_TRUE(linked->Cancellation().stop_requested());
}

// Building the provider succeeds; the lack of registered IVornHttpHandlers only surfaces when the
// factory is resolved, and it does so as an error instead of a factory holding a null.
TEST(DevPortalClientFactoryWithoutChains, IsNotBuiltFromAContainerWithoutThem) {
    apphost::ServiceCollection services;
    services.AddSingleton<logging::ILoggerFactory>(std::make_shared<logging::LoggerFactory>());
    services.AddSingleton<IDevPortalClientFactory, DevPortalClientFactory>();
    auto provider = services.BuildServiceProvider();
    EXPECT_THROW(provider->GetRequiredService<IDevPortalClientFactory>(), apphost::InvalidOperationError);
}

}  // namespace
}  // namespace kelvane::console
