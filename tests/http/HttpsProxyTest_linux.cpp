// An HTTPS proxy is trusted through the same authorities as the server, SSL_CERT_FILE included,
// and never unchecked.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http/MakeRequest.h"
#include "platform/http/SocketHandler.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"

namespace kelvane::http {
namespace {

using kelvane::testing::ScopedSslCertFile;
using kelvane::testing::TempDir;
using kelvane::testing::TestCertificateAuthority;
using kelvane::testing::TestHttpsServer;

int ListenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("test proxy: cannot listen");
    port = ntohs(address.sin_port);
    return fd;
}

int ConnectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A CONNECT proxy over TLS on 127.0.0.1, with a certificate of the given authority; it tunnels to
// ports of 127.0.0.1 only, one connection at a time.
class TlsConnectProxy {
  public:
    explicit TlsConnectProxy(const TestCertificateAuthority& authority)
        : context_(SSL_CTX_new(TLS_server_method())) {
        std::signal(SIGPIPE, SIG_IGN);  // a client that went away fails the write, not the test
        auto issued = authority.IssueServerCertificate();
        SSL_CTX_use_certificate(context_, issued.Certificate);
        SSL_CTX_use_PrivateKey(context_, issued.Key);
        X509_free(issued.Certificate);
        EVP_PKEY_free(issued.Key);
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TlsConnectProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int Tunnels() const { return tunnels_; }

  private:
    void Serve() {
        while (!stopping_) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            SSL* ssl = SSL_new(context_);
            SSL_set_fd(ssl, client);
            if (SSL_accept(ssl) == 1) Tunnel(ssl, client);
            SSL_free(ssl);
            ::close(client);
        }
    }

    void Tunnel(SSL* ssl, int client) {
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && SSL_read(ssl, &c, 1) == 1)
            head += c;
        int port = 0;
        if (std::sscanf(head.c_str(), "CONNECT 127.0.0.1:%d ", &port) != 1) return;
        int target = ConnectTo(port);
        if (target < 0) return;
        ++tunnels_;
        const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
        SSL_write(ssl, established.data(), static_cast<int>(established.size()));
        char buffer[16384];
        for (;;) {
            pollfd fds[] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
            if (SSL_pending(ssl) == 0 && ::poll(fds, 2, 10000) <= 0) break;
            if (SSL_pending(ssl) > 0 || fds[0].revents) {
                int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0 || ::send(target, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
            }
            if (fds[1].revents) {
                auto n = ::recv(target, buffer, sizeof buffer, 0);
                if (n <= 0 || SSL_write(ssl, buffer, static_cast<int>(n)) != n) break;
            }
        }
        ::close(target);
    }

    SSL_CTX* context_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> tunnels_ = 0;
    std::thread thread_;
};

TEST(SocketHandlerHttpsProxy, AProxyOfAPrivateAuthorityIsTrustedOnlyThroughSslCertFile) {
    TestHttpsServer server;
    server.Http().Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("through", "text/plain");
    });
    server.Start();
    TestCertificateAuthority proxyAuthority("Private Proxy CA");
    TlsConnectProxy proxy(proxyAuthority);

    TempDir folder;
    const auto both = folder.Path() / "both.pem";
    {
        std::ofstream out(both);
        for (const auto* file : {&server.CaFile(), &proxyAuthority.CertificateFile()})
            out << std::ifstream(*file).rdbuf();
    }
    SocketHandlerSettings settings;
    const std::string url = proxy.Url();
    settings.ProxyFor = [url](std::string_view) { return url; };

    {
        ScopedSslCertFile trust(both);
        SocketHandler handler(settings);
        HttpResponse response = handler.Send(MakeRequest("GET", server.BaseUrl() + "/x"));
        EXPECT_EQ(response.Content, "through");
        EXPECT_EQ(proxy.Tunnels(), 1);
    }
    {
        ScopedSslCertFile trust(server.CaFile());
        SocketHandler handler(settings);
        try {
            handler.Send(MakeRequest("GET", server.BaseUrl() + "/x"));
            ADD_FAILURE() << "a proxy no authority vouches for was used";
        } catch (const HttpRequestError& e) {
            EXPECT_EQ(e.Kind(), HttpErrorKind::SecureConnection) << e.what();
        }
        EXPECT_EQ(proxy.Tunnels(), 1);
    }
}

}  // namespace
}  // namespace kelvane::http
