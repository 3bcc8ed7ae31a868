// An HTTPS server on 127.0.0.1 that reads and drops every POST body, for upload benchmarks.
// Prints "<port> <CA file>" and serves until standard input closes.
#include <iostream>
#include <string>

#include "support/TestHttpsServer.h"

int main() {
    kelvane::testing::TestHttpsServer server;
    server.Http().Post("/", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
        std::size_t size = 0;
        read([&](const char*, std::size_t n) {
            size += n;
            return true;
        });
        res.set_content(std::to_string(size), "text/plain");
    });
    server.Start();
    std::cout << server.Port() << ' ' << server.CaFile().string() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
}
