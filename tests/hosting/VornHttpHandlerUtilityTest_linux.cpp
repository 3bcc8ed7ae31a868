#include "hosting/VornHttpHandlerUtility.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/TestHttpsServer.h"

namespace kelvane::hosting {
namespace {

using kelvane::testing::ScopedSslCertFile;
using kelvane::testing::TestHttpsServer;
using kelvane::testing::TlsProtocols;

std::string RemotePort(http::HttpMessageHandler& handler, const std::string& url) {
    http::HttpRequest request;
    request.Uri = url;
    return handler.Send(request).Content;
}

// The two time figures from the environment: whole seconds from 1 to a day, or the handler is refused.
TEST(VornHttpHandlerUtility, RefusesATimeFigureThatIsNoWholeNumberOfSecondsInRange) {
    const struct {
        const char* value;
        bool taken;
    } cases[] = {{"1", true},   {"86400", true}, {"90", true},  {"0", false},  {"86401", false}, {"1.5", false},
                 {" 5", false}, {"5s", false},   {"", false},   {"-3", false}, {"abc\x1b[2J", false}};
    for (const char* name : {"KELVANE_HTTP_STALL_SECONDS", "KELVANE_HTTP_ANSWER_SECONDS"}) {
        for (const auto& c : cases) {
            ::setenv(name, c.value, 1);
            std::string refusal;
            try {
                VornHttpHandlerUtility::Create();
            } catch (const std::invalid_argument& e) {
                refusal = e.what();
            }
            ::unsetenv(name);
            if (c.taken) {
                EXPECT_EQ(refusal, "") << name << "=" << c.value;
            } else {
                EXPECT_EQ(refusal.rfind(std::string(name) + " must be a whole number of seconds from 1 to 86400, not '", 0),
                          0u)
                    << name << "=" << c.value << ": " << refusal;
                EXPECT_EQ(refusal.find('\x1b'), std::string::npos) << refusal;
            }
        }
    }
}

TEST(VornHttpHandlerUtility, EveryCallMakesAHandlerWithAPoolOfItsOwn) {
    TestHttpsServer server;
    server.Http().Get("/port", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    server.Start();
    ScopedSslCertFile trust(server.CaFile());

    auto first = VornHttpHandlerUtility::Create();
    auto second = VornHttpHandlerUtility::Create();
    ASSERT_NE(first, second);
    std::string url = server.BaseUrl() + "/port";
    std::string firstPort = RemotePort(*first, url);
    std::string secondPort = RemotePort(*second, url);
    EXPECT_NE(firstPort, secondPort);
    EXPECT_EQ(RemotePort(*first, url), firstPort);
    EXPECT_EQ(RemotePort(*second, url), secondPort);
}

TEST(VornHttpHandlerUtility, AServerOfferingOnlyTls11CannotBeReached) {
    TestHttpsServer server({.Protocols = TlsProtocols::Tls11Only});
    server.Start();
    ScopedSslCertFile trust(server.CaFile());
    try {
        RemotePort(*VornHttpHandlerUtility::Create(), server.BaseUrl() + "/");
        FAIL() << "reached";
    } catch (const http::HttpRequestError& e) {
        EXPECT_EQ(e.Kind(), http::HttpErrorKind::SecureConnection) << e.what();
    }
}

}  // namespace
}  // namespace kelvane::hosting
