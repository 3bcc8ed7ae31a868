#include "support/TestHttp2Server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <stdexcept>

#include "support/GrpcWebFrames.h"
#include "support/TestHttpsServer.h"

namespace kelvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct Stream {
    std::string path;
    std::size_t received = 0;
    Clock::time_point nextByte{};
    bool deferred = false;
    bool complete = false;  // the request body ended with END_STREAM
    bool upload = false;    // the portal's Upload
    std::string answer;     // a fixed body still to send
    std::size_t consumed = 0;
    Clock::time_point nextTick{};
    std::size_t given = 0;  // bytes of a trickled answer sent
};

// What a path plays: the portal's methods map to the plain paths.
std::string Role(const std::string& path, const std::map<std::string, std::string>& plays) {
    if (path.starts_with("/vorn.app."))
        if (const auto found = plays.find(path.substr(path.rfind('/') + 1)); found != plays.end())
            return found->second;
    if (path.ends_with("/Upload")) return "/endless";
    if (path.ends_with("/Exists") || path.ends_with("/List")) return "/answer";
    if (path.ends_with("/EarlyStatus")) return "/status";
    if (path.ends_with("/EarlyTrailers")) return "/trailers";
    return path;
}

// The paths whose answer ends the stream with a reset of the server's own.
bool ResetsItself(const std::string& path) {
    return path == "/status" || path == "/trailers";
}

// The paths that read the whole request, then answer with a body of their own.
bool AnswersWhole(const std::string& path) {
    return path == "/hash" || path == "/answer" || path == "/answer-goaway" || path == "/no-end" ||
           path == "/two-statuses" || path == "/http-trailers";
}

// The paths that read the request as it comes, unlike /window, which takes it slowly.
bool ReadsAtOnce(const std::string& path) {
    return AnswersWhole(path) || path == "/interim";
}

// The message of an answer: for Upload a new version's id (field 4: fixed64 halves 1 and 2), else
// "exists: true" (field 4 as a flag), which a List answer ignores.
std::string AnswerMessage(bool upload) {
    if (!upload) return std::string("\x20\x01", 2);
    const auto fixed64 = [](std::uint64_t value) {
        std::string bytes;
        for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    return std::string("\x22\x12\x09", 3) + fixed64(0x018f2a3b4c5d7e6fULL) + '\x11' +
           fixed64(0x8a9b0c1d2e3f4a5bULL);
}

// One connection: an nghttp2 server session over a blocking TLS socket, driven by poll.
class Connection {
  public:
    Connection(SSL* ssl, const std::map<std::string, std::string>& plays, std::atomic<bool>& stopping,
               std::atomic<int>& opened, std::atomic<int>& complete, std::atomic<int>& resets)
        : ssl_(ssl),
          plays_(plays),
          stopping_(stopping),
          opened_(opened),
          complete_(complete),
          resets_(resets) {
        nghttp2_session_callbacks* callbacks = nullptr;
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &OnBeginHeaders);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &OnHeader);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &OnFrame);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &OnData);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &OnClose);
        nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &OnSent);
        nghttp2_option* option = nullptr;
        nghttp2_option_new(&option);
        // Windows open only as a path takes its data: the paths that never read stall the upload.
        nghttp2_option_set_no_auto_window_update(option, 1);
        nghttp2_session_server_new2(&session_, callbacks, this, option);
        nghttp2_option_del(option);
        nghttp2_session_callbacks_del(callbacks);
        nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
        nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1);
    }
    // Streams still open when the connection goes were left unfinished too.
    ~Connection() {
        for (const auto& [id, stream] : streams_)
            if (!stream.complete) ++resets_;
        nghttp2_session_del(session_);
    }

    void Run(int fd) {
        while (!stopping_ &&
               (lingering_ || nghttp2_session_want_read(session_) || nghttp2_session_want_write(session_))) {
            const auto now = Clock::now();
            for (auto& [id, stream] : streams_) {
                if (stream.deferred && (stream.path == "/trickle" || stream.path == "/early") &&
                    now >= stream.nextByte) {
                    stream.deferred = false;
                    nghttp2_session_resume_data(session_, id);
                }
                if (now < stream.nextTick) continue;
                stream.nextTick = now + std::chrono::seconds(1);
                if (stream.path == "/interim") {
                    static const std::string early = "103";
                    nghttp2_nv status = Header(":status", early);
                    nghttp2_submit_headers(session_, NGHTTP2_FLAG_NONE, id, nullptr, &status, 1, nullptr);
                } else if (stream.path == "/window" && stream.received > stream.consumed) {
                    // nghttp2 sends a window update once half the window is consumed.
                    const auto n = std::min<std::size_t>(32 * 1024, stream.received - stream.consumed);
                    stream.consumed += n;
                    nghttp2_session_consume(session_, id, n);
                }
            }
            if (!Flush()) return;
            pollfd p{fd, POLLIN, 0};
            if (SSL_pending(ssl_) == 0 && ::poll(&p, 1, 50) <= 0) continue;
            char buffer[16384];
            int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n <= 0) return;
            if (nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(buffer),
                                         static_cast<size_t>(n)) < 0)
                return;
        }
    }

  private:
    bool Flush() {
        for (;;) {
            const uint8_t* data = nullptr;
            auto n = nghttp2_session_mem_send(session_, &data);
            if (n < 0) return false;
            if (n == 0) return true;
            if (SSL_write(ssl_, data, static_cast<int>(n)) != n) return false;
        }
    }

    static Connection& Of(void* self) { return *static_cast<Connection*>(self); }

    static int OnBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* self) {
        if (frame->hd.type == NGHTTP2_HEADERS) Of(self).streams_[frame->hd.stream_id];
        return 0;
    }

    static int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                        const uint8_t* value, size_t valueLength, uint8_t, void* self) {
        if (std::string_view(reinterpret_cast<const char*>(name), nameLength) == ":path") {
            const std::string path(reinterpret_cast<const char*>(value), valueLength);
            auto& stream = Of(self).streams_[frame->hd.stream_id];
            stream.path = Role(path, Of(self).plays_);
            stream.upload = path.ends_with("/Upload");
        }
        return 0;
    }

    static int OnData(nghttp2_session* session, uint8_t, int32_t id, const uint8_t*, size_t length,
                      void* self) {
        auto& stream = Of(self).streams_[id];
        stream.received += length;
        if (ReadsAtOnce(stream.path)) nghttp2_session_consume(session, id, length);
        return 0;
    }

    static int OnFrame(nghttp2_session* session, const nghttp2_frame* frame, void* self) {
        auto& connection = Of(self);
        const auto id = frame->hd.stream_id;
        if ((frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) ||
            frame->hd.type == NGHTTP2_DATA) {
            auto found = connection.streams_.find(id);
            if (found == connection.streams_.end()) return 0;
            const bool ended = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
            if (ended) found->second.complete = true;
            const bool began = frame->hd.type == NGHTTP2_HEADERS;
            if (began) ++connection.opened_;
            connection.Answer(session, id, found->second, began, ended);
        }
        return 0;
    }

    static int OnClose(nghttp2_session*, int32_t id, uint32_t, void* self) {
        auto& connection = Of(self);
        auto found = connection.streams_.find(id);
        if (found != connection.streams_.end() && !found->second.complete &&
            !ResetsItself(found->second.path))
            ++connection.resets_;
        connection.streams_.erase(id);
        return 0;
    }

    // A gRPC server resets the stream of a request it will not read once its answer is out.
    static int OnSent(nghttp2_session* session, const nghttp2_frame* frame, void* self) {
        auto& connection = Of(self);
        auto found = connection.streams_.find(frame->hd.stream_id);
        if (found != connection.streams_.end() && ResetsItself(found->second.path) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0)
            nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_NO_ERROR);
        return 0;
    }

    static ssize_t Produce(nghttp2_session* session, int32_t id, uint8_t* buffer, size_t length,
                           uint32_t* flags, nghttp2_data_source*, void* self) {
        auto& connection = Of(self);
        auto found = connection.streams_.find(id);
        if (found == connection.streams_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        auto& stream = found->second;
        if (stream.path == "/endless") {
            std::memset(buffer, 0, length);
            return static_cast<ssize_t>(length);
        }
        if (stream.path == "/early") {
            if (stream.answer.empty()) stream.answer = GrpcWebFrame(std::string(1024 * 1024, '\0'));
            if (Clock::now() >= stream.nextByte && length > 0) {
                stream.nextByte = Clock::now() + std::chrono::seconds(1);
                buffer[0] = stream.answer[stream.given++ % stream.answer.size()];
                return 1;
            }
            stream.deferred = true;
            return NGHTTP2_ERR_DEFERRED;
        }
        if (stream.path == "/answer" || stream.path == "/answer-goaway" || stream.path == "/no-end" ||
            stream.path == "/window" ||
            stream.path == "/trailers" ||
            stream.path == "/two-statuses" || stream.path == "/http-trailers") {
            const auto n = std::min(length, stream.answer.size());
            std::memcpy(buffer, stream.answer.data(), n);
            stream.answer.erase(0, n);
            if (stream.answer.empty()) *flags |= NGHTTP2_DATA_FLAG_EOF;
            // The whole answer, and then the stream stays open.
            if (stream.answer.empty() && stream.path == "/no-end") *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
            if (stream.answer.empty() && stream.path == "/http-trailers") {
                *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
                static const std::string name = "grpc-status", value = "13";
                nghttp2_nv trailer{reinterpret_cast<uint8_t*>(const_cast<char*>(name.c_str())),
                                   reinterpret_cast<uint8_t*>(const_cast<char*>(value.c_str())), name.size(),
                                   value.size(), NGHTTP2_NV_FLAG_NONE};
                nghttp2_submit_trailer(session, id, &trailer, 1);
            }
            return static_cast<ssize_t>(n);
        }
        if (stream.path == "/hash") {
            const auto text = std::to_string(stream.received);
            std::memcpy(buffer, text.data(), text.size());
            *flags |= NGHTTP2_DATA_FLAG_EOF;
            return static_cast<ssize_t>(text.size());
        }
        if (stream.path == "/trickle" && Clock::now() >= stream.nextByte && length > 0) {
            stream.nextByte = Clock::now() + std::chrono::milliseconds(200);
            buffer[0] = 'x';
            return 1;
        }
        stream.deferred = true;
        return NGHTTP2_ERR_DEFERRED;
    }

    static nghttp2_nv Header(const char* name, const std::string& value) {
        return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name)),
                          reinterpret_cast<uint8_t*>(const_cast<char*>(value.c_str())), std::strlen(name),
                          value.size(), NGHTTP2_NV_FLAG_NONE};
    }

    void Answer(nghttp2_session* session, int32_t id, Stream& stream, bool began, bool ended) {
        const auto header = &Header;
        static const std::string ok = "200", type = "application/grpc-web+proto", seven = "7",
                                 why = "not yours";
        nghttp2_data_provider body{};
        body.read_callback = &Produce;
        if (AnswersWhole(stream.path) || stream.path == "/window") {
            if (!ended) return;
            ++complete_;
            stream.answer =
                GrpcWebFrame(AnswerMessage(stream.upload)) +
                TrailerFrame(stream.path == "/two-statuses" ? "grpc-status: 0\r\ngrpc-status: 13\r\n"
                                                            : "grpc-status: 0\r\n");
            nghttp2_nv headers[] = {header(":status", ok), header("content-type", type)};
            nghttp2_submit_response(session, id, headers, stream.path == "/hash" ? 1 : 2, &body);
            if (stream.path == "/answer-goaway") {
                // Done with this stream, and going away: no later one will be processed.
                nghttp2_submit_goaway(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR, nullptr, 0);
                lingering_ = true;
            }
        } else if (!began) {
            return;
        } else if (stream.path == "/goaway") {
            // Going away: this stream and any later one were not processed.
            // It keeps the connection open, as a server finishing its other streams would.
            nghttp2_submit_goaway(session, NGHTTP2_FLAG_NONE, std::max(id - 2, 0), NGHTTP2_NO_ERROR, nullptr, 0);
            lingering_ = true;
        } else if (stream.path == "/status") {
            nghttp2_nv headers[] = {header(":status", ok), header("content-type", type),
                                    header("grpc-status", seven), header("grpc-message", why)};
            nghttp2_submit_response(session, id, headers, 4, nullptr);
        } else if (stream.path == "/trailers") {
            stream.answer = TrailerFrame("grpc-status: 7\r\ngrpc-message: not yours\r\n");
            nghttp2_nv headers[] = {header(":status", ok), header("content-type", type)};
            nghttp2_submit_response(session, id, headers, 2, &body);
        } else if (stream.path == "/endless" || stream.path == "/head" || stream.path == "/trickle" ||
                   stream.path == "/early") {
            nghttp2_nv headers[] = {header(":status", ok), header("content-type", type)};
            nghttp2_submit_response(session, id, headers, 2, &body);
        }
    }

    SSL* ssl_;
    const std::map<std::string, std::string>& plays_;
    nghttp2_session* session_ = nullptr;
    std::atomic<bool>& stopping_;
    std::atomic<int>& opened_;
    std::atomic<int>& complete_;
    std::atomic<int>& resets_;
    std::map<int32_t, Stream> streams_;
    bool lingering_ = false;
};

int SelectH2(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
             unsigned int inLength, void*) {
    return nghttp2_select_next_protocol(const_cast<unsigned char**>(out), outLength, in, inLength) == 1
               ? SSL_TLSEXT_ERR_OK
               : SSL_TLSEXT_ERR_ALERT_FATAL;
}

int SelectHttp1(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                unsigned int inLength, void*) {
    static const unsigned char http1[] = "\x08http/1.1";
    return SSL_select_next_proto(const_cast<unsigned char**>(out), outLength, http1, sizeof http1 - 1, in,
                                 inLength) == OPENSSL_NPN_NEGOTIATED
               ? SSL_TLSEXT_ERR_OK
               : SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

TestHttp2Server::TestHttp2Server(std::map<std::string, std::string> plays, bool http1)
    : plays_(std::move(plays)), http1_(http1), context_(SSL_CTX_new(TLS_server_method())) {
    // TLS writes to a client that went away must fail, not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    auto issued = TestCertificateAuthority::Shared().IssueServerCertificate();
    SSL_CTX_use_certificate(context_, issued.Certificate);
    SSL_CTX_use_PrivateKey(context_, issued.Key);
    X509_free(issued.Certificate);
    EVP_PKEY_free(issued.Key);
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_alpn_select_cb(context_, http1_ ? &SelectHttp1 : &SelectH2, nullptr);

    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("test HTTP/2 server: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

TestHttp2Server::~TestHttp2Server() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& thread : threads_) thread.join();
    ::close(listener_);
    SSL_CTX_free(context_);
}

void TestHttp2Server::Accept() {
    while (!stopping_) {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        threads_.emplace_back([this, fd] { Serve(fd); });
    }
}

void TestHttp2Server::Serve(int fd) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        if (http1_) {
            ServeHttp1(ssl);
        } else {
            Connection connection(ssl, plays_, stopping_, opened_, completeBodies_, resets_);
            connection.Run(fd);
        }
    }
    SSL_free(ssl);
    ::close(fd);
}

// One HTTP/1.1 connection, raw: requests one after another, each answered by its path's role.
void TestHttp2Server::ServeHttp1(SSL* ssl) {
    std::string input;
    const auto write = [ssl](const std::string& bytes) {
        return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    };
    const auto readMore = [ssl, &input] {
        char buffer[16384];
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n > 0) input.append(buffer, static_cast<std::size_t>(n));
        return n > 0;
    };
    while (!stopping_) {
        std::size_t end;
        while ((end = input.find("\r\n\r\n")) == std::string::npos)
            if (!readMore()) return;
        const std::string head = input.substr(0, end + 4);
        input.erase(0, end + 4);
        const auto firstSpace = head.find(' ');
        const auto path = head.substr(firstSpace + 1, head.find(' ', firstSpace + 1) - firstSpace - 1);
        std::size_t length = 0;
        if (auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
        while (input.size() < length)
            if (!readMore()) return;
        input.erase(0, length);
        if (head.find("Transfer-Encoding: chunked") != std::string::npos) {
            for (;;) {  // chunks up to the last one, which has no trailers from this client
                std::size_t lineEnd;
                while ((lineEnd = input.find("\r\n")) == std::string::npos)
                    if (!readMore()) return;
                const auto size = std::stoul(input.substr(0, lineEnd), nullptr, 16);
                while (input.size() < lineEnd + 2 + size + 2)
                    if (!readMore()) return;
                input.erase(0, lineEnd + 2 + size + 2);
                if (size == 0) break;
            }
        }
        ++opened_;
        const auto role = Role(path, plays_);
        if (role == "/interim") {
            while (!stopping_ && write("HTTP/1.1 102 Processing\r\n\r\n"))
                for (int i = 0; i < 20 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return;
        }
        const auto body = GrpcWebFrame(AnswerMessage(path.ends_with("/Upload"))) + TrailerFrame("grpc-status: 0\r\n");
        const std::string fields = role == "/cr-header" ? "x-a: 1\rgrpc-status: 13\r\n" : "";
        if (role == "/cr-trailer") {
            char size[16];
            std::snprintf(size, sizeof size, "%zx", body.size());
            if (!write("HTTP/1.1 200 OK\r\nContent-Type: application/grpc-web+proto\r\nTransfer-Encoding: chunked\r\n\r\n" +
                       std::string(size) + "\r\n" + body + "\r\n0\r\nx-a: 1\rgrpc-status: 13\r\n\r\n"))
                return;
            ++completeBodies_;
            continue;
        }
        // /no-end announces 100 bytes more than it sends.
        const auto announced = body.size() + (role == "/no-end" ? 100 : 0);
        if (!write("HTTP/1.1 200 OK\r\nContent-Type: application/grpc-web+proto\r\n" + fields +
                   "Content-Length: " + std::to_string(announced) + "\r\n\r\n" + body))
            return;
        ++completeBodies_;
    }
}

}  // namespace kelvane::testing
