#pragma once

// An HTTP/2 server over TLS (ALPN "h2") inside the test process on 127.0.0.1, whose answers are
// fixed by path, for the cases the HTTP/1.1 server cannot play (Linux):
//   /hash      reads the whole body and answers its size
//   /endless   answers 200 at once with an endless body and never reads the request
//   /status    answers at once with a trailers-only gRPC-Web status (7, "not yours") and resets the
//              request stream, as a gRPC server does with a request it will not read
//   /trailers  the same with the status in a trailer frame of the body
// (paths ending in /EarlyStatus and /EarlyTrailers play these two)
//   /two-statuses     reads the whole body, then answers a message and a trailer frame with
//                     grpc-status 0, then grpc-status 13
//   /http-trailers    the same with an OK trailer frame, then grpc-status 13 in trailing HEADERS
//   /silent    reads nothing and answers nothing
//   /head      sends the 200 head, then nothing
//   /trickle   sends the 200 head, then one byte every 200 ms without end
//   /interim   reads the request and sends an interim 103 answer every second, never a final one
//   /window    reads an upload 32 KiB a second (its flow-control window opens that much), then
//              answers like /answer
//   /early     answers 200 at once, then a message frame of 1 MiB at one byte a second; never
//              reads the request
//   /no-end    answers like /answer, and leaves the stream open after it (over HTTP/1.1: announces
//              100 bytes more than it sends)
//   /goaway    sends GOAWAY naming the stream before as the last one processed, and keeps the
//              connection open
// The portal's methods play /answer (Exists, List: an existing app, no versions) and /endless
// (Upload), unless the constructor names another path for a method ("Upload" -> "/two-statuses");
// an Upload that is answered gets a new version's id.
// The certificate is one of TestCertificateAuthority::Shared(). A request stream that ends with its
// body counts in CompleteBodies(); one that the client resets, or leaves open when the connection
// goes, in Unfinished().

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

namespace kelvane::testing {

class TestHttp2Server {
  public:
    // http1: speak HTTP/1.1 instead, raw, for what the HTTP/1.1 test server cannot send: /interim
    // (102 every second), /answer, /no-end, /cr-header (the answer with a header field whose value
    // holds a bare CR before a failing grpc-status) and /cr-trailer (the same in a chunked trailer).
    explicit TestHttp2Server(std::map<std::string, std::string> plays = {}, bool http1 = false);
    ~TestHttp2Server();
    TestHttp2Server(const TestHttp2Server&) = delete;
    TestHttp2Server& operator=(const TestHttp2Server&) = delete;

    std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int Opened() const { return opened_; }  // request streams whose head came
    int CompleteBodies() const { return completeBodies_; }
    int Unfinished() const { return resets_; }

  private:
    void Accept();
    void Serve(int fd);
    void ServeHttp1(SSL* ssl);

    const std::map<std::string, std::string> plays_;
    const bool http1_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> opened_ = 0;
    std::atomic<int> completeBodies_ = 0;
    std::atomic<int> resets_ = 0;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace kelvane::testing
