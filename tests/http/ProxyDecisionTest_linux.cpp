#include "http/ProxyDecisionTable.h"
#include "support/TestHttpsServer.h"

namespace kelvane::http {
namespace {

TEST(ProxyDecision, LibcurlDoesWhatTheToolDecides) {
    kelvane::testing::TestHttpsServer server;
    server.Http().Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("direct", "text/plain");
    });
    server.Start();
    kelvane::testing::ScopedSslCertFile trust(server.CaFile());
    CheckProxyDecisions({"localhost", "127.0.0.1"}, server.Port(), MakeRequest("GET", "/x"));
}

}  // namespace
}  // namespace kelvane::http
