#include <winsock2.h>

#include <windows.h>

#include "http/ProxyDecisionTable.h"
#include "platform/http/Uri.h"

namespace kelvane::http {
namespace {

// Against the test portal that scripts/test-windows starts, known by name only ("localhost": with a
// CA file, libcurl's Schannel code matches DNS names alone).
TEST(ProxyDecisionOnWindows, LibcurlDoesWhatTheToolDecides) {
    const auto url = os::EnvironmentVariable("KELVANE_TEST_PORTAL_URL");
    const auto ca = os::EnvironmentVariable("KELVANE_TEST_PORTAL_CA");
    if (!url || !ca) GTEST_SKIP() << "needs the test portal that scripts/test-windows starts";
    const auto portal = ParseUri(*url);
    ASSERT_TRUE(portal);
    ASSERT_EQ(portal->HostName(), "localhost");
    SetVariable("SSL_CERT_FILE", ca->c_str());
    CheckProxyDecisions({"localhost"}, portal->PortOrDefault(),
                        MakeRequest("POST", "/raw", HttpBodyKind::Buffered, "twelve bytes"));
    SetVariable("SSL_CERT_FILE", nullptr);
}

}  // namespace
}  // namespace kelvane::http
