// The HTTP/2 test server as a process of its own, for scripts: prints "<port> <CA file>" and serves
// until standard input closes. Arguments: plays such as "Upload=/window", and "--http1" for the raw
// HTTP/1.1 server.
#include <iostream>
#include <map>
#include <string>

#include "support/TestHttp2Server.h"
#include "support/TestHttpsServer.h"

int main(int argc, char** argv) {
    std::map<std::string, std::string> plays;
    bool http1 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto equals = argument.find('=');
        if (argument == "--http1")
            http1 = true;
        else if (equals != std::string::npos)
            plays[argument.substr(0, equals)] = argument.substr(equals + 1);
    }
    kelvane::testing::TestHttp2Server server(plays, http1);
    const auto url = server.BaseUrl();
    std::cout << url.substr(url.rfind(':') + 1) << ' '
              << kelvane::testing::TestCertificateAuthority::Shared().CertificateFile().string() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
