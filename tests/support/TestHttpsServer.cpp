#include "support/TestHttpsServer.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/os/CHandle.h"

namespace kelvane::testing {
namespace {

// Reports the oldest queued OpenSSL error and clears the rest, so that a later failure does not
// show a stale one.
[[noreturn]] void Fail(const std::string& what) {
    std::string detail;
    if (unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        detail = std::string(": ") + text;
    }
    ERR_clear_error();
    throw std::runtime_error("test certificates: " + what + detail);
}

// Passes a non-null pointer through, so a creating call can be wrapped in place.
template <typename T>
T* Check(T* value, const char* what) {
    if (!value) Fail(what);
    return value;
}

// OpenSSL signals failure with zero or a negative number; some calls, such as X509_sign, return a
// positive size on success. Comparisons with nullptr land here too, as 0 or 1.
void Check(int result, const char* what) {
    if (result <= 0) Fail(what);
}

using X509Ptr = os::CHandle<X509, X509_free>;
using KeyPtr = os::CHandle<EVP_PKEY, EVP_PKEY_free>;

// The value uses OpenSSL's configuration syntax. X509_add_ext stores a copy, so the extension is
// freed before its result is checked and does not leak on failure.
void AddExtension(X509* cert, X509V3_CTX& ctx, int nid, const char* value) {
    X509_EXTENSION* ext = Check(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value), "extension");
    int added = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    Check(added, "add extension");
}

// True when r and s both need the full 32 bytes of P-256. Leading zero bytes do not count, so a
// number below 2^248 has at most 31 and fails. A signature that cannot be parsed fails as well.
bool FullLengthSignature(const X509* cert) {
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, cert);
    // d2i_ECDSA_SIG advances the pointer it is given, hence a local one.
    const unsigned char* der = signature->data;
    os::CHandle<ECDSA_SIG, ECDSA_SIG_free> parsed(d2i_ECDSA_SIG(nullptr, &der, signature->length));
    return parsed && BN_num_bytes(ECDSA_SIG_get0_r(parsed.get())) == 32 &&
           BN_num_bytes(ECDSA_SIG_get0_s(parsed.get())) == 32;
}

// A certificate for key, named commonName, valid from an hour ago for a week. issuer and
// issuerKey sign it; both null: it signs itself.
X509Ptr MakeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                        bool authority) {
    X509Ptr cert(Check(X509_new(), "X509_new"));
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    Check(X509_set_version(cert.get(), 2), "version");

    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial), "serial");
    serial[0] &= 0x7f;  // positive
    BIGNUM* number = Check(BN_bin2bn(serial, sizeof serial, nullptr), "serial number");
    // Writes into the certificate's own serial number, so the BIGNUM is all there is to free, and
    // that happens before the check.
    ASN1_INTEGER* asn1 = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    Check(asn1, "serial number");

    // Starting an hour back tolerates a client clock that runs slightly behind.
    Check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "not before");
    Check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600) != nullptr, "not after");

    X509_NAME* name = X509_get_subject_name(cert.get());
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0),
          "common name");
    // A self-signed certificate copies its issuer from its own subject, so the subject has to be
    // filled in before this point.
    X509* signer = issuer ? issuer : cert.get();
    Check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)), "issuer");
    Check(X509_set_pubkey(cert.get(), key), "public key");

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
    if (authority) {
        AddExtension(cert.get(), ctx, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), ctx, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(cert.get(), ctx, NID_ext_key_usage, "serverAuth");
        // The addresses are listed as IP entries because clients match an address in a URL against
        // those, not against DNS entries.
        AddExtension(cert.get(), ctx, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
    }
    // The order matters: "hash" is computed from the public key set above, and for a self-signed
    // certificate the authority identifier is taken from the subject identifier added here.
    AddExtension(cert.get(), ctx, NID_subject_key_identifier, "hash");
    AddExtension(cert.get(), ctx, NID_authority_key_identifier, "keyid:always");

    // Wine's certificate check misreads an ECDSA signature whose r or s is shorter than the curve
    // size (about one certificate in a hundred): signing again draws a new one.
    for (int attempt = 0;; ++attempt) {
        // Signing comes last because the signature covers everything set before. After 65
        // signatures the last one is kept, whatever its length.
        Check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()), "sign");
        if (FullLengthSignature(cert.get()) || attempt == 64) break;
    }
    return cert;
}

// FullLengthSignature counts on this curve's 32-byte numbers; another curve needs another length
// there.
KeyPtr MakeKey() { return KeyPtr(Check(EVP_EC_gen("P-256"), "key")); }

// The server's threads wait on an idle kept-alive connection until its time-out, however stop() was
// called: shutting down every accepted socket of the port ends those waits now. Shutdown leaves
// the descriptors to their owners, so none is reused under them.
void ShutDownConnections(int port) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = 0;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        // Fails for descriptors that are not sockets, which are skipped.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
        int localPort = local.ss_family == AF_INET    ? ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port)
                        : local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
                                                      : 0;
        sockaddr_storage peer{};
        length = sizeof peer;
        // getpeername succeeds on connected sockets, so the listening one is passed over. A client
        // socket in the same process has this port as its peer's rather than its own, and is left
        // alone too.
        if (localPort == port && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
            ::shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace

// The local handles own the key and certificate until the last step that can throw is done,
// because the destructor does not run for a constructor that fails.
TestCertificateAuthority::TestCertificateAuthority(std::string commonName) {
    KeyPtr key = MakeKey();
    X509Ptr cert = MakeCertificate(key.get(), commonName, nullptr, nullptr, true);
    certificateFile_ = folder_.Path() / "ca.pem";
    BIO* out = Check(BIO_new_file(certificateFile_.c_str(), "w"), "CA file");
    int written = PEM_write_bio_X509(out, cert.get());
    // Freeing the BIO closes the file, so the PEM is complete on disk before its path is handed
    // out.
    BIO_free(out);
    Check(written, "write CA file");
    certificate_ = cert.release();
    key_ = key.release();
}

TestCertificateAuthority::~TestCertificateAuthority() {
    X509_free(certificate_);
    EVP_PKEY_free(key_);
}

TestCertificateAuthority& TestCertificateAuthority::Shared() {
    // Made on first use, even if several threads ask at once, and destroyed with its folder when
    // the process exits normally.
    static TestCertificateAuthority shared;
    return shared;
}

TestCertificateAuthority::Issued TestCertificateAuthority::IssueServerCertificate() const {
    KeyPtr key = MakeKey();
    X509Ptr cert = MakeCertificate(key.get(), "127.0.0.1", certificate_, key_, false);
    return {cert.release(), key.release()};
}

TestHttpsServer::TestHttpsServer() : TestHttpsServer(Options{}) {}

TestHttpsServer::TestHttpsServer(Options options)
    : authority_(options.Authority ? options.Authority : &TestCertificateAuthority::Shared()) {
    TestCertificateAuthority::Issued issued = authority_->IssueServerCertificate();
    X509Ptr cert(issued.Certificate);
    KeyPtr key(issued.Key);
    TlsProtocols protocols = options.Protocols;
    server_ = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
        if (SSL_CTX_use_certificate(&ctx, cert.get()) != 1 || SSL_CTX_use_PrivateKey(&ctx, key.get()) != 1 ||
            SSL_CTX_check_private_key(&ctx) != 1)
            return false;
        SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION);
        if (options.StallHandshake)
            SSL_CTX_set_client_hello_cb(
                &ctx,
                [](SSL*, int*, void* self) {
                    static_cast<TestHttpsServer*>(self)->WaitWhileRunning(std::chrono::hours(1));
                    return int{SSL_CLIENT_HELLO_ERROR};
                },
                this);
        if (protocols == TlsProtocols::Tls11Only) {
            // At the default security level OpenSSL 3 offers nothing below TLS 1.2.
            SSL_CTX_set_security_level(&ctx, 0);
            if (SSL_CTX_set_cipher_list(&ctx, "DEFAULT:@SECLEVEL=0") != 1) return false;
            return SSL_CTX_set_min_proto_version(&ctx, TLS1_1_VERSION) == 1 &&
                   SSL_CTX_set_max_proto_version(&ctx, TLS1_1_VERSION) == 1;
        }
        return SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1;
    });
    if (!server_->is_valid()) Fail("server TLS context");
    // Tests stream slowly on a busy machine and keep connections to check reuse.
    server_->set_read_timeout(60);
    server_->set_write_timeout(60);
    server_->set_keep_alive_max_count(1000);
    server_->set_keep_alive_timeout(30);
}

TestHttpsServer::~TestHttpsServer() { Stop(); }

void TestHttpsServer::Start() {
    // Assigning to a thread that is still joinable would terminate the process.
    if (thread_.joinable()) throw std::runtime_error("test HTTPS server: already started");
    int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("test HTTPS server: cannot bind a port on 127.0.0.1");
    // Set before the thread starts, so handlers already see the port.
    port_ = port;
    // The socket listens from here on: connections wait in its backlog until the loop accepts them.
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        // Without this, Stop would wait forever for is_running() if the loop had already returned.
        loopEnded_ = true;
    });
}

// A repeated call, such as the destructor's after an explicit one, finds no joinable thread and
// does nothing more than notify again.
void TestHttpsServer::Stop() {
    {
        // Changing the flag under the mutex keeps a handler that has just tested it, but does not
        // sleep yet, from missing the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) {
        // stop() acts only once the accept loop runs.
        while (!loopEnded_ && !server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server_->stop();
        // Comes after stop(), which ends accepting, and before join(), which would otherwise last
        // until idle connections time out.
        ShutDownConnections(port_);
        thread_.join();
    }
}

std::string TestHttpsServer::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

// Returns true at once when the server has already been stopped. The predicate absorbs spurious
// wake-ups.
bool TestHttpsServer::WaitWhileRunning(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return stopped_.wait_for(lock, limit, [this] { return stopping_; });
}

ScopedSslCertFile::ScopedSslCertFile(const std::filesystem::path& file) {
    // Copied, because setenv may invalidate the pointer from getenv. previous_ stays empty when
    // the variable was unset, which differs from one set to an empty value.
    if (const char* value = std::getenv("SSL_CERT_FILE")) previous_ = value;
    ::setenv("SSL_CERT_FILE", file.c_str(), 1);
}

// Nested instances have to end in reverse order, as scopes do, for the first value to come back.
ScopedSslCertFile::~ScopedSslCertFile() {
    if (previous_)
        ::setenv("SSL_CERT_FILE", previous_->c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
}

}  // namespace kelvane::testing
