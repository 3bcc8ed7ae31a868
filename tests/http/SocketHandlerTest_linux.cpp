#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "http/ExchangeChecks.h"
#include "http/MakeRequest.h"
#include "platform/http/SocketHandler.h"
#include "support/ManualTimeProvider.h"
#include "support/TestHttpsServer.h"

namespace kelvane::http {
namespace {

using kelvane::testing::ScopedSslCertFile;
using kelvane::testing::TestCertificateAuthority;
using kelvane::testing::TestHttpsServer;
using kelvane::testing::TlsProtocols;
using namespace std::chrono_literals;

// A hang fails a test through this, never a timing: long enough for any busy machine.
constexpr auto kWatchdog = 120s;

// Deterministic bytes: the same size and seed give the same string, so the receiving side can
// regenerate a body and compare it without a shared copy. The uint32_t arithmetic wraps by
// definition, so large sizes are fine.
std::string Bytes(std::size_t size, std::uint32_t seed = 1) {
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        // The top eight bits are used because the low ones are too regular: with an odd multiplier
        // and an odd increment the lowest bit merely alternates.
        b = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Incremental SHA-256, so a server handler can digest a body piece by piece without storing it.
// Call Add as often as needed, then Hex once: finalizing ends the digest. The object owns its
// OpenSSL context and frees it.
class Sha256 {
  public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    void Add(const char* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }
    std::string Hex() {
        unsigned char digest[32];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_, digest, &length);
        static const char* digits = "0123456789abcdef";
        std::string hex;
        // High nibble first, so byte 0x3f becomes "3f". The inner parentheses yield hex itself, to
        // which the second digit is then appended.
        for (unsigned i = 0; i < length; ++i) (hex += digits[digest[i] >> 4]) += digits[digest[i] & 15];
        return hex;
    }

  private:
    EVP_MD_CTX* ctx_;
};

std::string HashOf(std::string_view bytes) {
    Sha256 sha;
    sha.Add(bytes.data(), bytes.size());
    return sha.Hex();
}

// Takes zero from ReadBody as the end of the body. An HttpRequestError thrown midway passes
// through to the caller and the part already read is dropped; the test of a cut response relies on
// that.
std::string ReadAll(HttpExchange& exchange) {
    std::string body;
    char buffer[100000];
    for (std::size_t n; (n = exchange.ReadBody(buffer, sizeof buffer)) > 0;) body.append(buffer, n);
    return body;
}

// Cancels through the stop token when a test would hang, and tells the test that it did.
class Watchdog {
  public:
    // Nothing notifies the condition variable and its predicate stays false, so the wait ends in
    // just two ways: the time runs out, or the thread's own stop token is triggered. The jthread
    // destructor triggers it, so a test that finishes early does not sit out the 120 seconds.
    Watchdog()
        : thread_([this](std::stop_token own) {
              std::mutex m;
              std::unique_lock lock(m);
              std::condition_variable_any().wait_for(lock, own, kWatchdog, [] { return false; });
              if (!own.stop_requested()) {
                  // Set before the stop request, so a test released by the token already sees
                  // Fired() return true.
                  fired_ = true;
                  source_.request_stop();
              }
          }) {}
    std::stop_token Token() const { return source_.get_token(); }
    bool Fired() const { return fired_; }

  private:
    std::stop_source source_;
    std::atomic<bool> fired_ = false;
    // Declared last on purpose: the thread uses source_ and fired_, so it must start after they
    // exist and be joined before they are destroyed.
    std::jthread thread_;
};

// One server with the handlers the tests share, trusted through SSL_CERT_FILE.
class SocketHandlerServer : public ::testing::Test {
  protected:
    SocketHandlerServer() : trust_(server_.CaFile()) {
        auto& http = server_.Http();
        http.Post("/hash", [this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& read) {
            Sha256 sha;
            std::size_t size = 0;
            bool complete = read([&](const char* data, std::size_t n) {
                sha.Add(data, n);
                size += n;
                return true;
            });
            {
                std::lock_guard lock(mutex_);
                lastHeaders_ = req.headers;
            }
            res.set_header("X-Size", std::to_string(size));
            res.set_content(complete ? sha.Hex() : "incomplete", "text/plain");
        });
        http.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
            auto size = static_cast<std::size_t>(std::stoul(req.get_param_value("size")));
            auto body = std::make_shared<std::string>(Bytes(size, 7));
            res.set_chunked_content_provider("application/octet-stream",
                                             [body](std::size_t offset, httplib::DataSink& sink) {
                                                 std::size_t n = std::min<std::size_t>(64 * 1024, body->size() - offset);
                                                 if (n == 0) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sink.write(body->data() + offset, n);
                                             });
        });
        http.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        // Its answer, then a second answer nobody asked for on the same connection.
        http.Get("/stray", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string own = std::to_string(req.remote_port);
            const std::string stray = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstray";
            res.set_content_provider(own.size(), "text/plain",
                                     [this, own, stray](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         const bool written = sink.write(own.data(), own.size()) &&
                                                              sink.write(stray.data(), stray.size());
                                         strayWritten_ = written;
                                         return written;
                                     });
        });
        server_.Start();
    }

    std::string Url(const std::string& path) const { return server_.BaseUrl() + path; }

    httplib::Headers LastHeaders() {
        std::lock_guard lock(mutex_);
        return lastHeaders_;
    }

    // Before the server: its handlers use what follows until it has stopped.
    std::mutex mutex_;
    httplib::Headers lastHeaders_;
    std::atomic<bool> strayWritten_ = false;
    TestHttpsServer server_;
    ScopedSslCertFile trust_;
    SocketHandler handler_;
};

TEST_F(SocketHandlerServer, ABufferedBodyAndAStreamedResponseArriveWhole) {
    std::string body = Bytes(3 * 1024 * 1024);
    HttpRequest request = MakeRequest("POST", Url("/hash"), HttpBodyKind::Buffered, body);
    request.Headers.Add("X-Request", "seen");
    HttpResponse response = handler_.Send(request);
    EXPECT_EQ(response.Head.StatusCode, 200);
    EXPECT_EQ(response.Head.Version, "1.1");
    // Asked for in lower case although the server sets "X-Size": header lookup has to ignore case.
    EXPECT_EQ(response.Head.Headers.Get("x-size"), std::to_string(body.size()));
    EXPECT_EQ(response.Content, HashOf(body));
    auto headers = LastHeaders();
    EXPECT_EQ(headers.find("X-Request")->second, "seen");
    EXPECT_EQ(headers.count("Content-Type"), 0u) << "no invented content type";

    std::size_t size = 5 * 1024 * 1024 + 17;
    HttpResponse large = handler_.Send(MakeRequest("GET", Url("/bytes?size=" + std::to_string(size))));
    EXPECT_EQ(large.Head.StatusCode, 200);
    // The length is asserted first, so a short body is reported as such. The digests compared next
    // keep a mismatch from printing megabytes of binary data.
    ASSERT_EQ(large.Content.size(), size);
    EXPECT_EQ(HashOf(large.Content), HashOf(Bytes(size, 7)));
}

TEST_F(SocketHandlerServer, AStreamedUploadOfSeveralMegabytesArrivesWhole) {
    std::string body = Bytes(9 * 1000 * 1000 + 12345, 3);
    Watchdog watchdog;
    HttpRequest request = MakeRequest("POST", Url("/hash"), HttpBodyKind::Streamed);
    request.Headers.Add("Content-Type", "application/octet-stream");
    auto exchange = handler_.Start(request, watchdog.Token());
    // The body has 9,012,345 bytes, so this makes nine writes of 1,000,000 and a last one of
    // 12,345; substr clamps the final piece.
    for (std::size_t offset = 0; offset < body.size(); offset += 1000000)
        ASSERT_TRUE(exchange->Write(std::string_view(body).substr(offset, 1000000)));
    // Has to come before ReadHead: the /hash handler answers only after it has read the body to
    // its end.
    ASSERT_TRUE(exchange->Complete());
    EXPECT_EQ(exchange->ReadHead().StatusCode, 200);
    EXPECT_EQ(ReadAll(*exchange), HashOf(body));
    EXPECT_FALSE(watchdog.Fired());

    auto headers = LastHeaders();
    EXPECT_EQ(headers.count("Expect"), 0u) << "the body must not wait for 100 Continue";
    // No length is given for a streamed body when the request starts, so it has to travel in
    // chunks.
    EXPECT_EQ(headers.find("Transfer-Encoding")->second, "chunked");
    EXPECT_EQ(headers.find("Content-Type")->second, "application/octet-stream");
}

TEST_F(SocketHandlerServer, RequestsOfOneHandlerShareItsConnectionsAndNoOtherHandlersConnections) {
    auto port = [&](SocketHandler& handler) { return handler.Send(MakeRequest("GET", Url("/port"))).Content; };
    std::string first = port(handler_);
    EXPECT_EQ(port(handler_), first) << "the second request reuses the pooled connection";

    SocketHandler other;
    std::string others = port(other);
    // Two connections open at once from one address to the same server cannot share a port, so a
    // different port shows a separate connection.
    EXPECT_NE(others, first);
    EXPECT_EQ(port(other), others);
    // Getting the first port again shows that the other handler neither closed this connection nor
    // took it over.
    EXPECT_EQ(port(handler_), first);
}

// Bytes that came on a kept HTTP/1.1 connection before a request was sent are never its answer:
// that connection is not used again, and an upload never takes a kept one.
TEST_F(SocketHandlerServer, AStrayAnswerOnAKeptConnectionIsNeverTheNextRequestsAnswer) {
    const std::string first = handler_.Send(MakeRequest("GET", Url("/stray"))).Content;
    // Once the server has written it, the stray answer waits on the loopback connection.
    for (int i = 0; i < 1000 && !strayWritten_; ++i) server_.WaitWhileRunning(10ms);
    ASSERT_TRUE(strayWritten_);
    const std::string second = handler_.Send(MakeRequest("GET", Url("/port"))).Content;
    EXPECT_NE(second, "stray");
    EXPECT_NE(second, first) << "a connection of its own";
    EXPECT_EQ(handler_.Send(MakeRequest("GET", Url("/port"))).Content, second) << "which is kept in turn";

    auto upload = handler_.Start(MakeRequest("POST", Url("/hash"), HttpBodyKind::Streamed));
    ASSERT_TRUE(upload->Write("body"));
    ASSERT_TRUE(upload->Complete());
    EXPECT_EQ(ReadAll(*upload), HashOf("body"));
    EXPECT_EQ(handler_.Send(MakeRequest("GET", Url("/port"))).Content, second)
        << "the upload went on a connection of its own";
}

TEST_F(SocketHandlerServer, NoRedirectIsFollowed) {
    // Atomic because the /to handler would increment it on a server thread.
    std::atomic<int> targetHits = 0;
    // Registered on a server of its own: handlers are fixed once a server runs.
    TestHttpsServer server;
    server.Http().Get("/from", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/to", 302);
    });
    server.Http().Get("/to", [&](const httplib::Request&, httplib::Response& res) {
        ++targetHits;
        res.set_content("target", "text/plain");
    });
    server.Start();
    HttpResponse response = handler_.Send(MakeRequest("GET", server.BaseUrl() + "/from"));
    EXPECT_EQ(response.Head.StatusCode, 302);
    EXPECT_EQ(response.Head.Headers.Get("Location"), "/to");
    EXPECT_EQ(targetHits, 0);
}

// Each server differs from an acceptable one in a single respect, either its authority or its
// protocol version, so a refusal can have only that cause. Both have to surface as
// SecureConnection.
TEST(SocketHandlerTls, ServersThatCannotBeTrustedOrSpeakOnlyOldTlsAreRefused) {
    TestCertificateAuthority untrusted("Untrusted Test CA");
    struct Case {
        const char* name;
        TestHttpsServer::Options options;
    } cases[] = {
        {"certificate of an authority SSL_CERT_FILE does not name", {.Authority = &untrusted}},
        {"TLS 1.1 alone", {.Protocols = TlsProtocols::Tls11Only}},
    };
    // Names the shared authority rather than server.CaFile(), which for the first case would be
    // the untrusted authority's own file and would make that server acceptable.
    ScopedSslCertFile trust(TestCertificateAuthority::Shared().CertificateFile());
    for (const auto& c : cases) {
        TestHttpsServer server(c.options);
        server.Http().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
        server.Start();
        SocketHandler handler;
        try {
            handler.Send(MakeRequest("GET", server.BaseUrl() + "/"));
            ADD_FAILURE() << c.name << ": reached";
        } catch (const HttpRequestError& e) {
            EXPECT_EQ(e.Kind(), HttpErrorKind::SecureConnection) << c.name << ": " << e.what();
        }
    }
}

// A server that reads the first part of a body and answers: the caller is never left blocked, and
// learns the answer or a transport error.
TEST(SocketHandlerEarlyAnswer, AServerThatAnswersAndStopsReadingEndsTheRequest) {
    struct Case {
        const char* name;
        int status;
    } cases[] = {{"error status", 413}, {"success status", 200}};
    for (const auto& c : cases) {
        TestHttpsServer server;
        server.Http().Post("/upload", [&](const httplib::Request&, httplib::Response& res,
                                          const httplib::ContentReader& read) {
            std::size_t size = 0;
            // Returning false stops the reading. The first piece of 1,000,000 bytes stays below
            // the limit of 1,048,576, so the stop comes within the second.
            read([&](const char*, std::size_t n) { return (size += n) < 1024 * 1024; });
            res.status = c.status;
            res.set_content("enough", "text/plain");
        });
        server.Start();
        ScopedSslCertFile trust(server.CaFile());
        SocketHandler handler;
        Watchdog watchdog;
        auto exchange = handler.Start(MakeRequest("POST", server.BaseUrl() + "/upload", HttpBodyKind::Streamed),
                                      watchdog.Token());
        std::string piece = Bytes(1000000);
        bool taken = true;
        std::optional<HttpErrorKind> failure;
        try {
            // Up to 1,000 pieces make 1,000,000,000 bytes, far more than socket buffers hold, so
            // the client must notice that nobody reads. Write reports this by returning false,
            // which ends the loop.
            for (int i = 0; i < 1000 && taken; ++i) taken = exchange->Write(piece);
            if (taken) taken = exchange->Complete();
            // Read even after a refused write, since the server may have answered before it
            // stopped reading.
            const HttpResponseHead& head = exchange->ReadHead();
            EXPECT_EQ(head.StatusCode, c.status) << c.name;
            EXPECT_EQ(ReadAll(*exchange), "enough") << c.name;
        } catch (const HttpRequestError& e) {
            failure = e.Kind();
        }
        EXPECT_FALSE(watchdog.Fired()) << c.name << ": the request hung";
        // If Write threw, taken would still be true and this would fail: the end of the upload has
        // to be reported by a false return, and only reading the answer may throw.
        EXPECT_FALSE(taken) << c.name << ": a gigabyte went to a server that stopped reading";
        // Both outcomes are accepted: the answer was read, and checked above, or the connection
        // broke before it could be, which must then be ConnectionLost.
        if (failure) {
            EXPECT_EQ(*failure, HttpErrorKind::ConnectionLost) << c.name;
        }
    }
}

// Whatever the client does to an unfinished upload, the server's reader never ends cleanly.
TEST(SocketHandlerAbort, AnUnfinishedUploadNeverReachesTheServerAsACompleteBody) {
    struct Case {
        const char* name;
        bool destroyInstead;
    } cases[] = {{"aborted", false}, {"destroyed", true}};
    for (const auto& c : cases) {
        TestHttpsServer server;
        std::promise<std::pair<bool, std::size_t>> seen;
        std::promise<void> started;
        server.Http().Post("/upload", [&](const httplib::Request&, httplib::Response& res,
                                          const httplib::ContentReader& read) {
            std::size_t size = 0;
            bool first = true;
            bool complete = read([&](const char*, std::size_t n) {
                // Only the first piece sets the promise; setting it a second time would throw
                // inside the server's reader.
                if (std::exchange(first, false)) started.set_value();
                size += n;
                return true;
            });
            seen.set_value({complete, size});
            res.set_content("done", "text/plain");
        });
        server.Start();
        ScopedSslCertFile trust(server.CaFile());
        SocketHandler handler;
        auto exchange = handler.Start(MakeRequest("POST", server.BaseUrl() + "/upload", HttpBodyKind::Streamed));
        std::string piece = Bytes(256 * 1024);
        // Writes 2 MiB and never calls Complete, so the chunked body lacks its end marker.
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(exchange->Write(piece)) << c.name;
        // Waits until the server is reading the body. Were the upload ended before the handler
        // ran, seen might never be set and there would be nothing to judge.
        ASSERT_EQ(started.get_future().wait_for(kWatchdog), std::future_status::ready) << c.name;
        if (c.destroyInstead)
            exchange.reset();
        else
            exchange->Abort();

        auto result = seen.get_future();
        ASSERT_EQ(result.wait_for(kWatchdog), std::future_status::ready) << c.name << ": the server still waits";
        auto [complete, size] = result.get();
        EXPECT_FALSE(complete) << c.name << " after " << size << " bytes";
        // Only an aborted exchange still exists to be asked; reading from it must report Canceled,
        // not a lost connection.
        if (!c.destroyInstead) {
            try {
                exchange->ReadHead();
                ADD_FAILURE() << c.name << ": read after abort";
            } catch (const HttpRequestError& e) {
                EXPECT_EQ(e.Kind(), HttpErrorKind::Canceled);
            }
        }
    }
}

TEST(SocketHandlerCancel, TheStopTokenCancelsARequestWaitingOnASilentServer) {
    struct Case {
        const char* name;
        bool streamed;  // waits in Write once the server stops reading, else waits for the head
    } cases[] = {{"waiting for the answer", false}, {"waiting to write", true}};
    for (const auto& c : cases) {
        TestHttpsServer server;
        std::promise<void> entered;
        // Does not touch the content reader, so in the POST case the body stays unread and the
        // client's writes eventually block.
        auto silent = [&] {
            entered.set_value();
            server.WaitWhileRunning(10min);
        };
        server.Http().Get("/silent", [&](const httplib::Request&, httplib::Response&) { silent(); });
        server.Http().Post("/silent", [&](const httplib::Request&, httplib::Response&, const httplib::ContentReader&) {
            silent();
        });
        server.Start();
        ScopedSslCertFile trust(server.CaFile());
        SocketHandler handler;
        std::stop_source cancel;
        // Cancels only after the handler was entered, which puts the request past connecting and
        // the TLS handshake.
        std::jthread canceller([&] {
            entered.get_future().wait();
            std::this_thread::sleep_for(200ms);  // let the client settle into its wait
            cancel.request_stop();
        });
        Watchdog watchdog;
        // The request listens to a single token, so the watchdog is chained into it. A hang would
        // therefore also end as Canceled, and only the Fired() check at the end tells the two
        // apart.
        std::stop_callback forward(watchdog.Token(), [&] { cancel.request_stop(); });
        try {
            if (c.streamed) {
                auto exchange = handler.Start(MakeRequest("POST", server.BaseUrl() + "/silent", HttpBodyKind::Streamed),
                                              cancel.get_token());
                std::string piece = Bytes(1000000);
                // As much as 10 GB, so the loop cannot run out before a write blocks. The result
                // is ignored because cancellation is expected as an exception.
                for (int i = 0; i < 10000; ++i) exchange->Write(piece);
            } else {
                handler.Send(MakeRequest("GET", server.BaseUrl() + "/silent"), cancel.get_token());
            }
            ADD_FAILURE() << c.name << ": not canceled";
        } catch (const HttpRequestError& e) {
            EXPECT_EQ(e.Kind(), HttpErrorKind::Canceled) << c.name << ": " << e.what();
        }
        EXPECT_FALSE(watchdog.Fired()) << c.name;
    }
}

// The bounds run on the handler's clock: at the shipped figures, a silent server ends a call when
// that clock says 90 s have passed, and a request held in memory ends at 110 s even while interim
// answers or a slow answer keep coming. Here the clock is moved by a helper thread.
TEST(SocketHandlerBounds, TheBoundsRunOnTheHandlersClock) {
    TestHttpsServer server;
    server.Http().Get("/silent", [&](const httplib::Request&, httplib::Response&) { server.WaitWhileRunning(10min); });
    server.Http().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
            return !server.WaitWhileRunning(50ms) && sink.write("x", 1);
        });
    });
    server.Start();
    ScopedSslCertFile trust(server.CaFile());
    for (const auto& [path, reason] : {std::pair{"/silent", "nothing came or went for 90 s"},
                                       std::pair{"/slow", "the exchange did not end within 110 s"}}) {
        kelvane::testing::ManualTimeProvider time;
        SocketHandlerSettings settings;
        settings.Time = &time;
        SocketHandler handler(settings);
        std::atomic<bool> done = false;
        std::jthread clock([&] {
            // 10 s of the handler's clock every 20 ms, up to ten minutes of it.
            for (int i = 0; i < 60 && !done; ++i) {
                std::this_thread::sleep_for(20ms);
                time.Advance(10s);
            }
        });
        std::string message;
        try {
            auto exchange = handler.Start(MakeRequest("GET", server.BaseUrl() + path));
            exchange->ReadHead();
            ReadAll(*exchange);
        } catch (const HttpRequestError& e) {
            EXPECT_EQ(e.Kind(), HttpErrorKind::ConnectionLost);
            message = e.what();
        }
        done = true;
        EXPECT_NE(message.find(reason), std::string::npos) << path << ": " << message;
    }
}

TEST(SocketHandlerCut, AResponseBodyCutShortIsConnectionLost) {
    TestHttpsServer server;
    server.Http().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        // Promises 1,000,000 bytes but delivers 100,000: the second call comes with offset 100,000
        // and gives up. The declared length is what lets the client see that 900,000 bytes are
        // missing.
        res.set_content_provider(1000000, "application/octet-stream",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;  // drops the connection
                                     std::string part(100000, 'x');
                                     return sink.write(part.data(), part.size());
                                 });
    });
    server.Start();
    ScopedSslCertFile trust(server.CaFile());
    SocketHandler handler;
    auto exchange = handler.Start(MakeRequest("GET", server.BaseUrl() + "/cut"));
    // The head arrives intact with status 200, so the loss can only show while the body is read.
    EXPECT_EQ(exchange->ReadHead().StatusCode, 200);
    try {
        ReadAll(*exchange);
        FAIL() << "the cut went unnoticed";
    } catch (const HttpRequestError& e) {
        EXPECT_EQ(e.Kind(), HttpErrorKind::ConnectionLost) << e.what();
    }
}

namespace bounds {

SocketHandlerSettings Limits(std::chrono::milliseconds stall, std::chrono::milliseconds answer) {
    SocketHandlerSettings settings;
    settings.StallTimeout = stall;
    settings.AnswerTimeout = answer;
    return settings;
}

TEST(SocketHandlerBounds, AnEndlessEarlyAnswerIsHeldOnlyUpToAFewMebibytes) {
    TestHttpsServer server;
    server.Http().Post(
        "/upload", [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
            res.set_chunked_content_provider(
                "application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
                    static const std::string zeros(64 * 1024, '\0');
                    return !server.WaitWhileRunning(0ms) && sink.write(zeros.data(), zeros.size());
                });
        });
    server.Start();
    ScopedSslCertFile trust(server.CaFile());
    SocketHandler handler;
    Watchdog watchdog;
    auto exchange = handler.Start(MakeRequest("POST", server.BaseUrl() + "/upload", HttpBodyKind::Streamed),
                                  watchdog.Token());
    ExpectAnEndlessEarlyAnswerHeldOnlyAFewMebibytes(*exchange);
    EXPECT_FALSE(watchdog.Fired());
}

struct StallCase {
    const char* name;
    bool streamed;
    std::function<void(TestHttpsServer&)> serve;  // registers POST /x
    TestHttpsServer::Options options = {};
    bool headArrives = false;
};

// Whatever the caller waits for, a server on which nothing moves, or an answer that keeps coming
// without end, ends the exchange as ConnectionLost.
TEST(SocketHandlerBounds, AStalledOrEndlessExchangeEndsAsConnectionLost) {
    auto hold = [](TestHttpsServer& server) {
        return [&server](std::size_t, httplib::DataSink&) {
            server.WaitWhileRunning(10min);
            return false;
        };
    };
    const StallCase cases[] = {
        {"silence after the request", false,
         [](TestHttpsServer& server) {
             server.Http().Post(
                 "/x", [&](const httplib::Request&, httplib::Response&) { server.WaitWhileRunning(10min); });
         }},
        {"the head, then silence",
         false,
         [hold](TestHttpsServer& server) {
             server.Http().Post("/x", [&, hold](const httplib::Request&, httplib::Response& res) {
                 res.set_chunked_content_provider("text/plain", hold(server));
             });
         },
         {},
         true},
        {"an upload never read", true,
         [](TestHttpsServer& server) {
             server.Http().Post("/x", [&](const httplib::Request&, httplib::Response&,
                                          const httplib::ContentReader&) { server.WaitWhileRunning(10min); });
         }},
        {"a trickle without end",
         false,
         [](TestHttpsServer& server) {
             server.Http().Post("/x", [&](const httplib::Request&, httplib::Response& res) {
                 res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
                     return !server.WaitWhileRunning(200ms) && sink.write("x", 1);
                 });
             });
         },
         {},
         true},
        {"a TLS handshake that never completes", false, [](TestHttpsServer&) {}, {.StallHandshake = true}},
    };
    for (const auto& c : cases) {
        TestHttpsServer server(c.options);
        c.serve(server);
        server.Start();
        ScopedSslCertFile trust(server.CaFile());
        SocketHandler handler(Limits(1s, 3s));
        Watchdog watchdog;
        std::optional<HttpErrorKind> failure;
        std::string message;
        bool headCame = false;
        try {
            auto exchange =
                handler.Start(MakeRequest("POST", server.BaseUrl() + "/x",
                                          c.streamed ? HttpBodyKind::Streamed : HttpBodyKind::Buffered,
                                          c.streamed ? "" : "request"),
                              watchdog.Token());
            if (c.streamed) {
                std::string piece = Bytes(1000000);
                for (int i = 0; i < 10000 && exchange->Write(piece); ++i) {
                }
            }
            exchange->ReadHead();
            headCame = true;
            ReadAll(*exchange);
            ADD_FAILURE() << c.name << ": ended normally";
        } catch (const HttpRequestError& e) {
            failure = e.Kind();
            message = e.what();
        }
        EXPECT_FALSE(watchdog.Fired()) << c.name;
        EXPECT_EQ(failure, HttpErrorKind::ConnectionLost) << c.name << ": " << message;
        EXPECT_EQ(headCame, c.headArrives) << c.name;
    }
}

// An upload that moves, however slowly, is never cut; the time a caller spends between pieces is
// no stall; and the answer's clock starts only once the whole request is out.
TEST(SocketHandlerBounds, ASlowButMovingUploadAndALateAnswerAreNotCut) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds serverPerByte;  // how slowly the server reads its first 8 MB
        std::chrono::milliseconds callerPause;   // between the caller's pieces
        SocketHandlerSettings settings;
    } cases[] = {
        // The transport hands the connection up to 2 MiB at a time, and sees nothing of what waits
        // in the systems' buffers: the stall limit is longer than such a piece takes at this rate,
        // and the server reads the rest at full speed.
        {"a server reading at 1.6 MB/s", 625ns, 0ms, Limits(3s, 5min)},
        {"a caller writing slowly", 0ns, 150ms, Limits(1s, 2s)},
    };
    for (const auto& c : cases) {
        TestHttpsServer server;
        std::atomic<std::size_t> size = 0;
        server.Http().Post("/slow", [&](const httplib::Request&, httplib::Response& res,
                                        const httplib::ContentReader& read) {
            read([&](const char*, std::size_t n) {
                if ((size += n) < 8'000'000) std::this_thread::sleep_for(c.serverPerByte * n);
                return true;
            });
            std::this_thread::sleep_for(700ms);
            res.set_content(std::to_string(size), "text/plain");
        });
        server.Start();
        ScopedSslCertFile trust(server.CaFile());
        SocketHandler handler(c.settings);
        Watchdog watchdog;
        try {
            auto exchange = handler.Start(
                MakeRequest("POST", server.BaseUrl() + "/slow", HttpBodyKind::Streamed), watchdog.Token());
            std::string piece = Bytes(250000);
            for (int i = 0; i < 40; ++i) {
                ASSERT_TRUE(exchange->Write(piece)) << c.name;
                std::this_thread::sleep_for(c.callerPause);
            }
            ASSERT_TRUE(exchange->Complete()) << c.name;
            EXPECT_EQ(exchange->ReadHead().StatusCode, 200) << c.name;
            EXPECT_EQ(ReadAll(*exchange), "10000000") << c.name;
        } catch (const HttpRequestError& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
        EXPECT_FALSE(watchdog.Fired()) << c.name;
    }
}

}  // namespace bounds

}  // namespace
}  // namespace kelvane::http
