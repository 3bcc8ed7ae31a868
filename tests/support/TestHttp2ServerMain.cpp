// The HTTP/2 test server as a process of its own, for scripts: prints "<port> <CA file>" and serves
// until standard input closes.
#include <iostream>
#include <string>

#include "support/TestHttp2Server.h"
#include "support/TestHttpsServer.h"

int main() {
    kelvane::testing::TestHttp2Server server;
    const auto url = server.BaseUrl();
    std::cout << url.substr(url.rfind(':') + 1) << ' '
              << kelvane::testing::TestCertificateAuthority::Shared().CertificateFile().string() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
