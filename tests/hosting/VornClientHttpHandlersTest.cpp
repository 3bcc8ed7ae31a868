#include "core/Errors.h"
#include "hosting/HttpLoggingHandlers.h"
#include "hosting/VornAppServicesExtensions.h"
#include "hosting/VornClientFactory.h"
#include "hosting/VornClientHttpHandlers.h"
#include "hosting/VornHttpClientFactoryExtensions.h"
#include "platform/apphost/Errors.h"
#include "platform/http/ResilienceHandler.h"
#include "platform/http/SocketHandler.h"
#include "platform/logging/MemoryLoggerProvider.h"
#include "support/FakeSocketHandler.h"
#include "support/ManualTimeProvider.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvane::hosting {
namespace {

using namespace std::chrono_literals;
using testing::FakeSocketHandler;
using testing::FakeReply;
using testing::ManualTimeProvider;

FakeReply Status(int status) {
    FakeReply reply;
    reply.Status = status;
    return reply;
}

// A handler set over fake socket handlers, each made in turn from the next script.
struct Rig {
    ManualTimeProvider time;
    std::shared_ptr<logging::MemoryLoggerProvider> logs;
    std::vector<std::string> destroyed;  // before sockets, whose handlers note here as they go
    std::vector<std::shared_ptr<FakeSocketHandler>> sockets;  // in the order the set made them
    std::unique_ptr<VornClientHttpHandlers> set;

    explicit Rig(logging::LogLevel level, VornHttpHandlersOptions options = Quiet(),
                 std::vector<std::vector<FakeReply>> scripts = {})
        : logs(std::make_shared<logging::MemoryLoggerProvider>(level)) {
        static const char* kNames[] = {"default", "grpc", "http"};
        set = std::make_unique<VornClientHttpHandlers>(
            logs->CreateLogger(kVornClientHttpHandlersCategory), options,
            [this, scripts] {
                std::size_t index = sockets.size();
                auto replies = index < scripts.size() ? scripts[index] : std::vector<FakeReply>{FakeReply{}};
                auto name = kNames[std::min<std::size_t>(index, 2)];
                sockets.push_back(std::make_shared<FakeSocketHandler>(
                    time, replies, [this, name] { destroyed.push_back(name); }));
                return sockets.back();
            },
            time);
    }

    // Options with all defaults but a random source that gives no jitter, so the waits are exact.
    static VornHttpHandlersOptions Quiet() {
        VornHttpHandlersOptions options;
        for (auto* set : {&options.Default, &options.VornHttp}) {
            set->emplace();
            (*set)->Retry->Randomizer = [] { return 0.5; };
        }
        return options;
    }
};

http::HttpRequest Get(std::string uri = "https://portal.test/apps") {
    http::HttpRequest request;
    request.Uri = std::move(uri);
    return request;
}

// The handlers of a chain from the top down, as type names.
std::vector<std::string> Shape(const std::shared_ptr<http::HttpMessageHandler>& top) {
    std::vector<std::string> shape;
    for (auto handler = top; handler;) {
        if (dynamic_cast<RequestLoggingScopeHandler*>(handler.get()))
            shape.push_back("scope logging");
        else if (dynamic_cast<http::ResilienceHandler*>(handler.get()))
            shape.push_back("resilience");
        else if (dynamic_cast<AttemptLoggingHandler*>(handler.get()))
            shape.push_back("attempt logging");
        else
            shape.push_back("socket");
        auto delegating = std::dynamic_pointer_cast<http::DelegatingHandler>(handler);
        handler = delegating ? delegating->InnerHandler() : nullptr;
    }
    return shape;
}

std::shared_ptr<http::HttpMessageHandler> Bottom(std::shared_ptr<http::HttpMessageHandler> handler) {
    while (auto delegating = std::dynamic_pointer_cast<http::DelegatingHandler>(handler))
        handler = delegating->InnerHandler();
    return handler;
}

std::vector<std::string> StrategyNames(const std::shared_ptr<http::HttpMessageHandler>& top) {
    for (auto handler = top; handler;) {
        if (auto resilience = std::dynamic_pointer_cast<http::ResilienceHandler>(handler)) {
            std::vector<std::string> names;
            for (const auto& strategy : resilience->Pipeline().Strategies())
                names.push_back(strategy->Name());
            return names;
        }
        auto delegating = std::dynamic_pointer_cast<http::DelegatingHandler>(handler);
        handler = delegating ? delegating->InnerHandler() : nullptr;
    }
    return {};
}

TEST(VornClientHttpHandlersTest, ChainShapesByLogLevelEachOverASocketHandlerOfItsOwn) {
    using Shapes = std::vector<std::string>;
    struct Case {
        logging::LogLevel level;
        Shapes resilient;
    };
    const Case cases[] = {
        {logging::LogLevel::Information, {"scope logging", "resilience", "attempt logging", "socket"}},
        {logging::LogLevel::Debug, {"scope logging", "resilience", "attempt logging", "socket"}},
        {logging::LogLevel::Warning, {"resilience", "socket"}},
    };
    for (const auto& c : cases) {
        Rig rig(c.level);
        EXPECT_EQ(Shape(rig.set->DefaultHandler()), c.resilient);
        EXPECT_EQ(Shape(rig.set->HttpHandler()), c.resilient);
        EXPECT_EQ(Shape(rig.set->GrpcHandler()), Shapes{"socket"});
        ASSERT_EQ(rig.sockets.size(), 3u);
        EXPECT_EQ(Bottom(rig.set->DefaultHandler()), rig.sockets[0]);
        EXPECT_EQ(rig.set->GrpcHandler(), rig.sockets[1]);
        EXPECT_EQ(Bottom(rig.set->HttpHandler()), rig.sockets[2]);
        EXPECT_EQ(StrategyNames(rig.set->DefaultHandler()),
                  (Shapes{"Standard-RateLimiter", "Standard-TotalRequestTimeout", "Standard-Retry",
                          "Standard-AttemptTimeout"}));
        EXPECT_EQ(StrategyNames(rig.set->HttpHandler()),
                  (Shapes{"Standard-RateLimiter", "Standard-TotalRequestTimeout", "Standard-Retry",
                          "Standard-CircuitBreaker", "Standard-AttemptTimeout"}));
    }
}

TEST(VornClientHttpHandlersTest, TheRealSetHasThreeDistinctSocketHandlers) {
    // As the container makes it, over the socket handlers of VornHttpHandlerUtility.
    apphost::ServiceCollection services;
    services.AddSingleton<logging::ILoggerFactory>(std::make_shared<logging::LoggerFactory>());
    services.AddSingleton<core::VornAppVersion>(
        std::make_shared<core::VornAppVersion>("Kelvane/1.0.0", "Kelvane", std::nullopt, "i", "Production",
                                               std::nullopt, std::nullopt, std::nullopt));
    services.AddSingleton<apphost::IHostEnvironment>(
        std::make_shared<apphost::HostEnvironment>("kelvane", "Production", "/"));
    apphost::AddOptions<VornHttpHandlersOptions>(services);
    services.AddSingleton<IVornHttpHandlers, VornClientHttpHandlers>();
    auto provider = services.BuildServiceProvider();
    auto set =
        std::dynamic_pointer_cast<VornClientHttpHandlers>(provider->GetRequiredService<IVornHttpHandlers>());
    ASSERT_NE(set, nullptr);
    std::set<http::HttpMessageHandler*> sockets;
    for (const auto& chain : {set->DefaultHandler(), set->GrpcHandler(), set->HttpHandler()}) {
        auto bottom = Bottom(chain);
        EXPECT_NE(dynamic_cast<http::SocketHandler*>(bottom.get()), nullptr);
        sockets.insert(bottom.get());
    }
    EXPECT_EQ(sockets.size(), 3u);
    EXPECT_NE(dynamic_cast<http::SocketHandler*>(set->GrpcHandler().get()), nullptr);
}

TEST(VornClientHttpHandlersTest, AtInformationTheScopeIsOncePerRequestAndTheAttemptEntriesPerAttempt) {
    Rig rig(logging::LogLevel::Information, Rig::Quiet(), {{Status(503), Status(200)}});
    // Neither user information nor the query string reaches a log: either may carry a secret.
    auto response =
        rig.set->DefaultHandler()->Send(Get("https://user:SECRET-PW@portal.test/apps?token=SECRET#x"));
    EXPECT_EQ(response.Head.StatusCode, 200);
    ASSERT_EQ(rig.sockets[0]->Attempts().size(), 2u);

    struct Entry {
        std::string message;
        std::string event;
    };
    const std::vector<Entry> expected = {
        {"Start processing HTTP request GET https://portal.test/apps", "LogRequestProcessingStart"},
        {"Sending HTTP request GET https://portal.test/apps", "LogAttemptSending"},
        {"Received HTTP response headers after 0ms - 503", "LogAttemptHeadersReceived"},
        {"Sending HTTP request GET https://portal.test/apps", "LogAttemptSending"},
        {"Received HTTP response headers after 0ms - 200", "LogAttemptHeadersReceived"},
        {"End processing HTTP request after 2000ms - 200", "LogRequestProcessingEnd"},
    };
    auto records = rig.logs->Records();
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].Message, expected[i].message);
        EXPECT_EQ(records[i].Event.Name, expected[i].event);
        EXPECT_EQ(records[i].Event.Id, logging::EventId::FromName(expected[i].event).Id);
        EXPECT_EQ(records[i].Level, logging::LogLevel::Information);
        EXPECT_EQ(records[i].Category, "VornApp.Utility.HttpClientPolicy.VornClientHttpHandlers");
        EXPECT_EQ(records[i].Scopes, std::vector<std::string>{"HTTP GET https://portal.test/apps"}) << i;
        for (const auto& [name, value] : records[i].State.Properties())
            EXPECT_EQ(value.Format().find("SECRET"), std::string::npos) << name;
    }
    EXPECT_EQ(records[5].State.Find("StatusCode")->Format(), "200");
    EXPECT_EQ(records[5].State.OriginalFormat(),
              "End processing HTTP request after {ElapsedMilliseconds}ms - {StatusCode}");
}

TEST(VornClientHttpHandlersTest, AFailedRequestIsLoggedByBothHandlersWithItsError) {
    VornHttpHandlersOptions options = Rig::Quiet();
    options.Default->Retry->MaxRetryAttempts = 1;
    FakeReply refused;
    refused.Error = http::HttpErrorKind::ConnectFailed;
    Rig rig(logging::LogLevel::Information, options, {{refused}});
    EXPECT_THROW(rig.set->DefaultHandler()->Send(Get()), http::HttpRequestError);
    std::vector<std::string> messages;
    for (const auto& record : rig.logs->Records()) {
        messages.push_back(record.Message);
        if (record.Message.rfind("HTTP request failed", 0) == 0) {
            EXPECT_TRUE(record.Error) << record.Message;
        }
    }
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Start processing HTTP request GET https://portal.test/apps",
                            "Sending HTTP request GET https://portal.test/apps",
                            "HTTP request failed after 0ms",
                            "Sending HTTP request GET https://portal.test/apps",
                            "HTTP request failed after 0ms",
                            "HTTP request failed after 2000ms",
                        }));
}

TEST(VornClientHttpHandlersTest, AtWarningNothingIsLogged) {
    Rig rig(logging::LogLevel::Warning, Rig::Quiet(), {{Status(503), Status(200)}});
    EXPECT_EQ(rig.set->DefaultHandler()->Send(Get()).Head.StatusCode, 200);
    EXPECT_TRUE(rig.logs->Records().empty());
}

TEST(VornClientHttpHandlersTest, EachChainRunsOnItsOwnSettings) {
    // No settings at all: the documented defaults, jitter included (within a quarter of each wait).
    {
        Rig rig(logging::LogLevel::Warning, VornHttpHandlersOptions{}, {{Status(503)}});
        EXPECT_EQ(rig.set->DefaultHandler()->Send(Get()).Head.StatusCode, 503);
        EXPECT_EQ(rig.sockets[0]->Attempts().size(), 4u);
        auto delays = rig.time.Delays();
        ASSERT_EQ(delays.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            auto base = std::chrono::nanoseconds(2s) * (1 << i);
            EXPECT_GE(delays[i], base * 3 / 4) << i;
            EXPECT_LE(delays[i], base * 5 / 4) << i;
        }
    }
    // A 15 s answer meets the 10 s attempt time-out; the 30 s total ends the retries.
    {
        FakeReply slow;
        slow.Latency = 15s;
        Rig rig(logging::LogLevel::Warning, Rig::Quiet(), {{slow}});
        EXPECT_THROW(rig.set->DefaultHandler()->Send(Get()), http::TimeoutRejectedError);
        EXPECT_EQ(rig.time.Elapsed(), 30s);
    }
    // The Default set shapes the default chain only; the Http chain keeps its own, with its breaker.
    {
        VornHttpHandlersOptions options = Rig::Quiet();
        auto& retry = *options.Default->Retry;
        retry.MaxRetryAttempts = 1;
        retry.BackoffType = http::DelayBackoffType::Constant;
        retry.Delay = 1s;
        auto& breaker = *options.VornHttp->CircuitBreaker;
        breaker.MinimumThroughput = 2;
        breaker.FailureRatio = 0.5;
        breaker.StateProvider = std::make_shared<http::CircuitBreakerStateProvider>();
        options.VornGrpc.emplace();
        options.VornGrpc->Retry->MaxRetryAttempts = 9;
        Rig rig(logging::LogLevel::Warning, options, {{Status(503)}, {Status(503)}, {Status(503)}});
        EXPECT_EQ(rig.set->DefaultHandler()->Send(Get()).Head.StatusCode, 503);
        EXPECT_EQ(rig.sockets[0]->Attempts().size(), 2u);
        EXPECT_EQ(rig.time.Delays(), std::vector<http::TimeProvider::Duration>{1s});
        // Whatever the settings, the gRPC chain is the socket handler alone.
        EXPECT_EQ(rig.set->GrpcHandler()->Send(Get()).Head.StatusCode, 503);
        EXPECT_EQ(rig.sockets[1]->Attempts().size(), 1u);
        EXPECT_THROW(rig.set->HttpHandler()->Send(Get()), http::BrokenCircuitError);
        EXPECT_EQ(rig.sockets[2]->Attempts().size(), 2u);
        EXPECT_EQ(breaker.StateProvider->CircuitState(), http::CircuitState::Open);
    }
}

TEST(VornClientHttpHandlersTest, SettingsThePipelineCannotBuildFailTheSet) {
    auto build = [](VornHttpHandlersOptions options) {
        ManualTimeProvider time;
        auto logs = std::make_shared<logging::MemoryLoggerProvider>();
        VornClientHttpHandlers set(
            logs->CreateLogger("x"), options, [&] { return std::make_shared<FakeSocketHandler>(time); }, time);
    };
    VornHttpHandlersOptions missing;
    missing.Default.emplace();
    missing.Default->Retry.reset();
    try {
        build(missing);
        FAIL() << "an absent settings object builds no pipeline";
    } catch (const core::ArgumentMissingError& e) {
        EXPECT_EQ(e.ParamName(), "options");
    }
    VornHttpHandlersOptions missingLimit;
    missingLimit.VornHttp.emplace();
    missingLimit.VornHttp->RateLimiter->DefaultRateLimiterOptions.reset();
    EXPECT_THROW(build(missingLimit), core::ArgumentMissingError);
    // Values the rules let through but the pipeline refuses.
    VornHttpHandlersOptions noPermits;
    noPermits.Default.emplace();
    noPermits.Default->RateLimiter->DefaultRateLimiterOptions->PermitLimit = 0;
    EXPECT_THROW(build(noPermits), std::invalid_argument);
    VornHttpHandlersOptions unknownBackoff;
    unknownBackoff.VornHttp.emplace();
    unknownBackoff.VornHttp->Retry->BackoffType = static_cast<http::DelayBackoffType>(7);
    EXPECT_THROW(build(unknownBackoff), std::invalid_argument);

    ManualTimeProvider time;
    try {
        VornClientHttpHandlers set(
            nullptr, {}, [&] { return std::make_shared<FakeSocketHandler>(time); }, time);
        FAIL() << "no chain without a logger";
    } catch (const core::ArgumentMissingError& e) {
        EXPECT_EQ(e.ParamName(), "logger");
    }
}

TEST(VornClientHttpHandlersTest, DisposeLetsGoOfDefaultThenGrpcThenHttp) {
    Rig rig(logging::LogLevel::Information);
    auto kept = rig.set->GrpcHandler();  // a connection that still holds its chain keeps it
    rig.sockets.clear();
    rig.set->Dispose();
    EXPECT_EQ(rig.destroyed, (std::vector<std::string>{"default", "http"}));
    EXPECT_EQ(kept->Send(Get()).Head.StatusCode, 200);
    kept.reset();
    EXPECT_EQ(rig.destroyed, (std::vector<std::string>{"default", "http", "grpc"}));
    EXPECT_THROW(rig.set->DefaultHandler(), apphost::ObjectDisposedError);
    EXPECT_THROW(rig.set->GrpcHandler(), apphost::ObjectDisposedError);

    Rig unheld(logging::LogLevel::Warning);
    unheld.sockets.clear();
    unheld.set->Dispose();
    EXPECT_EQ(unheld.destroyed, (std::vector<std::string>{"default", "grpc", "http"}));
}

std::shared_ptr<core::VornAppVersion> Version(std::string userAgent) {
    return std::make_shared<core::VornAppVersion>(std::move(userAgent), "Kelvane", std::nullopt, "i",
                                                  "Production", std::nullopt, std::nullopt, std::nullopt);
}

TEST(VornClientFactoryTest, ClientsCarryTheUserAgentAskForHttp3OrLowerAndLeaveTheChainAlone) {
    Rig rig(logging::LogLevel::Warning);
    std::shared_ptr<IVornHttpHandlers> handlers(rig.set.release());
    VornClientFactory factory(Version("Kelvane/1.2.3"), handlers);
    {
        auto client = factory.CreateHttpClient(handlers->DefaultHandler(), "https://portal.test/api/");
        EXPECT_EQ(client->DefaultRequestVersion, "3.0");
        EXPECT_EQ(client->DefaultVersionPolicy, http::HttpVersionPolicy::RequestVersionOrLower);
        http::HttpRequest relative;
        relative.Uri = "apps";
        relative.Headers.Add("Accept", "application/json");
        EXPECT_EQ(client->Send(relative).Head.StatusCode, 200);
        auto sent = rig.sockets[0]->Attempts().at(0).Request;
        EXPECT_EQ(sent.Uri, "https://portal.test/api/apps");
        EXPECT_EQ(sent.Headers.Get("User-Agent"), "Kelvane/1.2.3");
        EXPECT_EQ(sent.Headers.Get("Accept"), "application/json");
    }
    EXPECT_TRUE(rig.destroyed.empty());
    EXPECT_EQ(handlers->DefaultHandler()->Send(Get()).Head.StatusCode, 200);
    EXPECT_THROW(factory.CreateHttpClient(handlers->DefaultHandler(), "portal.test/api"),
                 std::invalid_argument);

    for (const char* good : {"Kelvane/1.2.3", "Kelvane", "Kelvane/1.0 (Linux; x64) extra/2"})
        EXPECT_NO_THROW(VornClientFactory(Version(good), handlers).CreateHttpClient(handlers->GrpcHandler()))
            << good;
    for (const char* bad : {"", "Kel vane/", "Kelvane/1.0\r\nX-Injected: 1", "Kelvane/", "/1.0",
                            "Kelvane/1.0 (open", "Kelvane/1.0 "})
        EXPECT_THROW(VornClientFactory(Version(bad), handlers).CreateHttpClient(handlers->GrpcHandler()),
                     core::FormatError)
            << bad;
}

TEST(VornHttpClientFactoryExtensionsTest, TheDefaultClientGoesOverTheDefaultChain) {
    ManualTimeProvider time;
    std::vector<std::shared_ptr<FakeSocketHandler>> sockets;
    apphost::ServiceCollection services;
    services.AddSingleton<core::VornAppVersion>(Version("Kelvane/0.1.0"));
    services.AddSingleton<IVornHttpHandlers, VornClientHttpHandlers>([&](apphost::ServiceProvider&) {
        return std::make_shared<VornClientHttpHandlers>(
            std::make_shared<logging::MemoryLoggerProvider>()->CreateLogger("x"), VornHttpHandlersOptions{},
            [&] {
                sockets.push_back(std::make_shared<FakeSocketHandler>(time));
                return sockets.back();
            },
            time);
    });
    VornHttpClientFactoryExtensions::AddDefaultHttpClient(services);
    VornHttpClientFactoryExtensions::AddDefaultHttpClient(services);
    auto count = [&](std::type_index type) {
        return std::count_if(services.Descriptors().begin(), services.Descriptors().end(),
                             [&](const auto& d) { return d.ServiceType == type; });
    };
    EXPECT_EQ(count(typeid(VornClientFactory)), 1);
    EXPECT_EQ(count(typeid(http::HttpClient)), 2);  // a plain addition

    auto provider = services.BuildServiceProvider();
    EXPECT_TRUE(sockets.empty());  // nothing is built before it is asked for
    auto client = provider->GetRequiredService<http::HttpClient>();
    EXPECT_EQ(client->Send(Get()).Head.StatusCode, 200);
    ASSERT_EQ(sockets.size(), 3u);
    ASSERT_EQ(sockets[0]->Attempts().size(), 1u);
    EXPECT_EQ(sockets[0]->Attempts()[0].Request.Headers.Get("User-Agent"), "Kelvane/0.1.0");
    EXPECT_FALSE(client->BaseAddress());

    // AddVornApp's services include both.
    apphost::ServiceCollection app;
    VornAppServicesExtensions::AddVornAppService(app);
    EXPECT_TRUE(app.Contains<VornClientFactory>());
    EXPECT_TRUE(app.Contains<http::HttpClient>());
}

}  // namespace
}  // namespace kelvane::hosting
