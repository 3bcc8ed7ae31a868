/*
 * Checks the HTTPS test server itself, using clients other than SocketHandler: httplib's TLS
 * client with one chosen CA file, and a bare OpenSSL handshake where the protocol version matters.
 * Handlers are registered before Start, and clients are made after it because they need the port.
 * The last test covers the scoped setting of SSL_CERT_FILE, which changes the environment of the
 * whole process.
 */
#include "support/TestHttpsServer.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>

namespace kelvane::testing {
namespace {

// A client of the server that trusts the CA file ca alone.
struct ClientTrusting : httplib::SSLClient {
    // Takes the port from the server, which must therefore be started already. The host can be
    // changed so that the certificate is checked against a name as well as an address.
    ClientTrusting(const TestHttpsServer& server, const std::filesystem::path& ca,
                   const std::string& host = "127.0.0.1")
        : httplib::SSLClient(host, server.Port()) {
        set_ca_cert_path(ca.c_str());
        // The tests of refusal depend on this: without verification a server of any authority
        // would be accepted.
        enable_server_certificate_verification(true);
    }
};

TEST(TestHttpsServer, ServesTheRegisteredHandlersOverVerifiedTls) {
    TestHttpsServer server;
    server.Http().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "text/plain");
    });
    std::string received;
    server.Http().Post("/upload", [&](const httplib::Request&, httplib::Response& res,
                                      const httplib::ContentReader& read) {
        read([&](const char* data, std::size_t size) {
            received.append(data, size);
            return true;
        });
        res.set_content(std::to_string(received.size()), "text/plain");
    });
    server.Start();
    ASSERT_GT(server.Port(), 0);
    EXPECT_EQ(server.BaseUrl(), "https://127.0.0.1:" + std::to_string(server.Port()));

    // The certificate has to be valid for both the IP address and the name, since verification
    // also compares the host.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        ClientTrusting client(server, server.CaFile(), host);
        auto got = client.Get("/hello");
        ASSERT_TRUE(got) << host << ": " << httplib::to_string(got.error());
        EXPECT_EQ(got->body, "hello");
    }
    ClientTrusting client(server, server.CaFile());
    // Larger than one TLS record, which carries at most 16,384 bytes, so the body cannot arrive in
    // a single record and the handler has to append.
    std::string body(300000, 'x');
    auto posted = client.Post("/upload", body, "application/octet-stream");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->body, "300000");
    EXPECT_EQ(received, body);
}

TEST(TestHttpsServer, AServerOfAnotherAuthorityIsNotTrustedByTheSharedOne) {
    TestCertificateAuthority other("Other Test CA");
    TestHttpsServer server({.Authority = &other});
    server.Http().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    server.Start();
    EXPECT_EQ(server.CaFile(), other.CertificateFile());

    // The same running server is asked twice with only the CA file changed, so the refusal can
    // come from nothing but trust.
    auto refused = ClientTrusting(server, TestCertificateAuthority::Shared().CertificateFile()).Get("/");
    EXPECT_FALSE(refused);
    auto accepted = ClientTrusting(server, other.CertificateFile()).Get("/");
    EXPECT_TRUE(accepted);
}

// Handshake of a bare OpenSSL client limited to [min, max]; true when it succeeds.
bool Handshakes(int port, int minVersion, int maxVersion) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // At higher security levels OpenSSL may itself refuse TLS 1.1. Level 0 lifts that limit on the
    // client, so the result reflects what the server offers.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(ctx, minVersion);
    SSL_CTX_set_max_proto_version(ctx, maxVersion);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Stays false when the TCP connection fails too, so a false result means something only beside
    // a successful handshake with the same server.
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        // The version constants grow with the protocol version, so the negotiated one can be
        // checked as a range.
        ok = SSL_connect(ssl) == 1 && SSL_version(ssl) >= minVersion && SSL_version(ssl) <= maxVersion;
        if (ok) SSL_shutdown(ssl);
        // SSL_set_fd leaves the descriptor to the caller, so it is closed separately.
        SSL_free(ssl);
    }
    ::close(fd);
    SSL_CTX_free(ctx);
    return ok;
}

TEST(TestHttpsServer, OffersTheProtocolVersionsItIsMadeFor) {
    TestHttpsServer modern;
    modern.Start();
    TestHttpsServer old({.Protocols = TlsProtocols::Tls11Only});
    old.Start();

    EXPECT_TRUE(Handshakes(modern.Port(), TLS1_2_VERSION, TLS1_3_VERSION));
    EXPECT_FALSE(Handshakes(modern.Port(), TLS1_1_VERSION, TLS1_1_VERSION));
    EXPECT_TRUE(Handshakes(old.Port(), TLS1_1_VERSION, TLS1_1_VERSION));
    EXPECT_FALSE(Handshakes(old.Port(), TLS1_2_VERSION, TLS1_3_VERSION));
}

TEST(TestHttpsServer, StoppingReleasesAHandlerThatWaits) {
    TestHttpsServer server;
    std::promise<void> entered;
    server.Http().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        entered.set_value();
        res.status = server.WaitWhileRunning(std::chrono::minutes(5)) ? 503 : 200;
    });
    server.Start();
    // Get blocks until the handler is released, so it needs a thread of its own while this one
    // stops the server.
    auto client = std::async(std::launch::async, [&] {
        return ClientTrusting(server, server.CaFile()).Get("/silent");
    });
    // Stopping earlier could miss the handler, and the test would then prove nothing about a
    // waiting one.
    entered.get_future().wait();
    server.Stop();  // a hang here fails the test by its time limit
    // Only the return matters; whether the client got a response or an error is left open.
    client.wait();
}

TEST(ScopedSslCertFile, SetsTheVariableAndRestoresWhatWasThere) {
    ::unsetenv("SSL_CERT_FILE");
    {
        ScopedSslCertFile outer("/tmp/outer.pem");
        EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), "/tmp/outer.pem");
        {
            ScopedSslCertFile inner("/tmp/inner.pem");
            EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), "/tmp/inner.pem");
        }
        EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), "/tmp/outer.pem");
    }
    // A variable that was absent must be absent again, not set to an empty text.
    EXPECT_EQ(std::getenv("SSL_CERT_FILE"), nullptr);
}

}  // namespace
}  // namespace kelvane::testing
