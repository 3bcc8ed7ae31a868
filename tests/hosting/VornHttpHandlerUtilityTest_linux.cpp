#include "hosting/VornHttpHandlerUtility.h"

#include <gtest/gtest.h>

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
