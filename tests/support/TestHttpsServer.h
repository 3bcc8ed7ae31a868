#pragma once

// An HTTPS server inside the test process on 127.0.0.1, with certificates made at run time (Linux).
//
//   kelvane::testing::TestHttpsServer server;            // certificate of the shared test CA
//   server.Http().Post("/upload", [](const httplib::Request&, httplib::Response& res,
//                                    const httplib::ContentReader& read) {
//       read([&](const char* data, std::size_t size) { /* a piece */ return true; });  // false stops
//       res.set_content("done", "text/plain");
//   });
//   server.Start();                                       // register every handler before Start
//   kelvane::testing::ScopedSslCertFile trust(server.CaFile());  // SSL_CERT_FILE until scope exit
//   ... send requests to server.BaseUrl() + "/upload" ...
//
// - The server certificate names 127.0.0.1, ::1 and localhost. Every server made without an
//   authority of its own shares TestCertificateAuthority::Shared(), so one SSL_CERT_FILE trusts
//   them all. A TestCertificateAuthority made by the test is one that nothing trusts.
// - Options::Protocols = TlsProtocols::Tls11Only makes a server that offers TLS 1.1 alone.
// - Handlers run on the server's threads; a handler that must stay silent waits in
//   WaitWhileRunning, which returns as soon as the server stops, so that stopping never hangs.
// - It needs no test framework: a test portal in a process of its own can be built on it.
//
// Build with the flags of `pkg-config --cflags cpp-httplib` (the testsupport_https library carries
// them), or httplib's types do not match the library's.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace kelvane::testing {

// A certificate authority made at run time: its key stays in memory, its certificate is written as
// PEM to a temporary folder that goes with the object.
class TestCertificateAuthority {
  public:
    explicit TestCertificateAuthority(std::string commonName = "Kelvane Test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The one authority of the process that servers use by default.
    static TestCertificateAuthority& Shared();

    // PEM file of the authority's certificate.
    const std::filesystem::path& CertificateFile() const { return certificateFile_; }

    // A new server key and certificate for 127.0.0.1, ::1 and localhost, signed by this authority.
    // The caller owns both (X509_free, EVP_PKEY_free).
    struct Issued {
        X509* Certificate;
        EVP_PKEY* Key;
    };
    Issued IssueServerCertificate() const;

  private:
    TempDir folder_;
    X509* certificate_ = nullptr;
    EVP_PKEY* key_ = nullptr;
    std::filesystem::path certificateFile_;
};

enum class TlsProtocols {
    Tls12AndLater,  // TLS 1.2 and 1.3
    Tls11Only,      // TLS 1.1 alone, OpenSSL's security level lowered so that it is offered at all
};

class TestHttpsServer {
  public:
    struct Options {
        // nullptr: TestCertificateAuthority::Shared(). Must outlive the server.
        const TestCertificateAuthority* Authority = nullptr;
        TlsProtocols Protocols = TlsProtocols::Tls12AndLater;
        // The server accepts and reads the client's hello, then says nothing until it stops: a TLS
        // handshake that never completes.
        bool StallHandshake = false;
    };

    TestHttpsServer();
    explicit TestHttpsServer(Options options);
    // Stops the server and waits for its threads.
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    // The server, to register handlers and settings on before Start.
    httplib::Server& Http() { return *server_; }

    // Binds a free port on 127.0.0.1 and serves on a thread of its own. Raises std::runtime_error
    // when it cannot.
    void Start();
    // Stops serving; handlers waiting in WaitWhileRunning return. Called by the destructor.
    void Stop();

    int Port() const { return port_; }
    // "https://127.0.0.1:<port>"
    std::string BaseUrl() const;
    // The CA file that trusts this server's certificate.
    const std::filesystem::path& CaFile() const { return authority_->CertificateFile(); }

    // For handlers: waits until the server stops or the limit passes; true when it stopped.
    bool WaitWhileRunning(std::chrono::milliseconds limit);

  private:
    const TestCertificateAuthority* authority_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    std::atomic<bool> loopEnded_ = false;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

// Points SSL_CERT_FILE at a file for the test process and restores the previous value (or its
// absence) at scope exit.
class ScopedSslCertFile {
  public:
    explicit ScopedSslCertFile(const std::filesystem::path& file);
    ~ScopedSslCertFile();
    ScopedSslCertFile(const ScopedSslCertFile&) = delete;
    ScopedSslCertFile& operator=(const ScopedSslCertFile&) = delete;

  private:
    std::optional<std::string> previous_;
};

}  // namespace kelvane::testing
