#include "platform/http/SocketHandler.h"


#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/http/CurlLibrary.h"
#include "platform/http/HttpSyntax.h"
#include "platform/http/SystemProxy.h"
#include "platform/os/EnvironmentVariables.h"
#include "platform/text/Ascii.h"

namespace kelvane::http {

namespace {

// libcurl's largest upload buffer: a piece of a megabyte goes to the read callback in one call.
constexpr long kUploadBufferSize = 2L * 1024 * 1024;
// Response bytes held for a caller that does not read; past this the transfer pauses.
constexpr std::size_t kReceiveLimit = 1024 * 1024;
// Response bytes held while the caller still writes the body, when pausing could stall a server
// that waits for its answer to be read before it reads on. The largest message the channel takes
// (4 MiB) fits with its trailers; past this the exchange fails.
constexpr std::size_t kEarlyAnswerLimit = 5 * 1024 * 1024;
// Status lines and header fields of an answer, interim answers and trailers included.
constexpr std::size_t kHeaderLimit = 256 * 1024;
// Idle transfer engines, each with its connections, kept for the next requests.
constexpr std::size_t kIdleEngines = 8;
constexpr int kPollMilliseconds = 1000;

using Clock = std::chrono::steady_clock;

std::string SecondsText(std::chrono::milliseconds duration) {
    auto ms = duration.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

bool IsFieldValue(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

HttpErrorKind KindOf(CURLcode code, bool connected) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpErrorKind::NameResolution;
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
        case CURLE_QUIC_CONNECT_ERROR:
            return HttpErrorKind::ConnectFailed;
        case CURLE_OPERATION_TIMEDOUT:
            return connected ? HttpErrorKind::Timeout : HttpErrorKind::ConnectFailed;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return HttpErrorKind::SecureConnection;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
            return HttpErrorKind::ConnectionLost;
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpErrorKind::Canceled;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RANGE_ERROR:
            return HttpErrorKind::Protocol;
        default:
            return HttpErrorKind::Other;
    }
}

// libcurl's own detail helps with network and TLS failures and holds nothing of the request's
// headers there; elsewhere its fixed text per code is enough.
bool ShowsDetail(HttpErrorKind kind) {
    return kind == HttpErrorKind::NameResolution || kind == HttpErrorKind::ConnectFailed ||
           kind == HttpErrorKind::SecureConnection || kind == HttpErrorKind::ConnectionLost;
}

// Write and Complete raise for these; for the others the server ended the exchange, and the caller
// learns how from ReadHead.
bool RaisesOnWrite(HttpErrorKind kind) {
    return kind == HttpErrorKind::NameResolution || kind == HttpErrorKind::ConnectFailed ||
           kind == HttpErrorKind::SecureConnection || kind == HttpErrorKind::Timeout ||
           kind == HttpErrorKind::Canceled;
}

}  // namespace

// DNS answers and TLS sessions are shared by all transfers of a handler through a share handle;
// connections live in the connection caches of its transfer engines (multi handles), which requests
// take one at a time and give back. libcurl does not support sharing one connection cache between
// threads, and an idle engine handed to the next request shares its connections just as well.
struct SocketConnectionPool {
    SocketConnectionPool() : lib(CurlLibrary::Get()) {
        share = lib.share_init();
        if (!share) throw std::bad_alloc();
        lib.share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock);
        lib.share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock);
        lib.share_setopt(share, CURLSHOPT_USERDATA, this);
        lib.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        lib.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    ~SocketConnectionPool() {
        for (CURLM* multi : idle) lib.multi_cleanup(multi);
        lib.share_cleanup(share);
    }

    SocketConnectionPool(const SocketConnectionPool&) = delete;
    SocketConnectionPool& operator=(const SocketConnectionPool&) = delete;

    CURLM* Take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURLM* multi = idle.back();
                idle.pop_back();
                return multi;
            }
        }
        CURLM* multi = lib.multi_init();
        if (!multi) throw std::bad_alloc();
        return multi;
    }

    void Give(CURLM* multi) {
        {
            std::lock_guard lock(mutex);
            if (idle.size() < kIdleEngines) {
                idle.push_back(multi);
                return;
            }
        }
        lib.multi_cleanup(multi);
    }

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SocketConnectionPool*>(self)->locks[Slot(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<SocketConnectionPool*>(self)->locks[Slot(data)].unlock();
    }
    static std::size_t Slot(curl_lock_data data) {
        auto slot = static_cast<std::size_t>(data);
        return slot < CURL_LOCK_DATA_LAST ? slot : 0;
    }

    const CurlLibrary& lib;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex mutex;
    std::vector<CURLM*> idle;
};

namespace {

class CurlExchange final : public HttpExchange {
  public:
    CurlExchange(std::shared_ptr<SocketConnectionPool> pool, const SocketHandlerSettings& settings,
                 HttpRequest request, std::stop_token cancel)
        : pool_(std::move(pool)),
          lib_(pool_->lib),
          request_(std::move(request)),
          phase_(request_.BodyKind == HttpBodyKind::Streamed ? Phase::Sending : Phase::Sent),
          stallTimeout_(settings.StallTimeout),
          answerTimeout_(settings.AnswerTimeout) {
        Validate();
        easy_ = lib_.easy_init();
        if (!easy_) throw std::bad_alloc();
        try {
            Configure(settings);
            multi_ = pool_->Take();
            if (lib_.multi_add_handle(multi_, easy_) != CURLM_OK) {
                pool_->Give(multi_);
                multi_ = nullptr;
                throw Error(HttpErrorKind::Other, "the transfer cannot start");
            }
        } catch (...) {
            lib_.easy_cleanup(easy_);
            lib_.slist_free_all(headers_);
            throw;
        }
        if (cancel.stop_possible()) stopCallback_.emplace(std::move(cancel), Waker{this});
    }

    ~CurlExchange() override {
        // First, so that no stop request touches the engine once it is given back.
        stopCallback_.reset();
        // Removing an unfinished transfer closes its HTTP/1.1 connection or resets its HTTP/2
        // stream: the server never sees the end of a body that was not completed.
        if (Running()) lib_.multi_remove_handle(multi_, easy_);
        lib_.easy_cleanup(easy_);
        lib_.slist_free_all(headers_);
        if (multi_) pool_->Give(multi_);
    }

    bool Write(std::string_view piece) override {
        RequireStreamed("Write");
        if (phase_ == Phase::Completing || phase_ == Phase::Sent || phase_ == Phase::Ended)
            throw std::logic_error("Write after the body was completed");
        if (phase_ != Phase::Sending) return EndedEarly();
        if (piece.empty()) return true;
        piece_ = piece;
        struct Clear {
            std::string_view& piece;
            ~Clear() { piece = {}; }
        } clear{piece_};
        Resume(CURLPAUSE_SEND);
        Drive([this] { return piece_.empty(); });
        return piece_.empty() || EndedEarly();
    }

    bool Complete() override {
        RequireStreamed("Complete");
        if (phase_ == Phase::Sending) {
            Enter(Phase::Completing);
            Resume(CURLPAUSE_SEND);
            Drive([this] { return phase_ != Phase::Completing; });
        }
        if (phase_ == Phase::Sent || phase_ == Phase::Ended) return true;
        return EndedEarly();
    }

    void Abort() noexcept override {
        if (phase_ != Phase::Aborted) Enter(Phase::Aborted);
    }

    const HttpResponseHead& ReadHead() override {
        ThrowIfAborted();
        if (phase_ == Phase::Sending || phase_ == Phase::Completing)
            throw std::logic_error("ReadHead before the streamed body was completed");
        if (!headComplete_) Drive([this] { return headComplete_; });
        if (headComplete_) return head_;
        if (failure_) throw *failure_;
        throw Error(HttpErrorKind::Protocol, "the response ended before its head");
    }

    std::size_t ReadBody(char* buffer, std::size_t size) override {
        ReadHead();
        if (size == 0) return 0;
        if (Buffered() == 0 && Running()) {
            Resume(CURLPAUSE_RECV);
            Drive([this] { return Buffered() > 0; });
        }
        std::size_t n = std::min(size, Buffered());
        if (n > 0) {
            std::memcpy(buffer, received_.data() + receivedOffset_, n);
            receivedOffset_ += n;
            if (receivedOffset_ == received_.size()) {
                received_.clear();
                receivedOffset_ = 0;
            }
            return n;
        }
        if (failure_) throw *failure_;
        return 0;
    }

  private:
    struct Waker {
        CurlExchange* self;
        void operator()() const noexcept {
            self->cancelRequested_ = true;
            self->lib_.multi_wakeup(self->multi_);
        }
    };

    HttpRequestError Error(HttpErrorKind kind, std::string_view reason) const {
        std::string message = request_.Method + " " + UriForDisplay(request_.Uri) + " failed";
        if (!reason.empty()) message += std::string(": ") + std::string(reason);
        return HttpRequestError(kind, message);
    }

    void Validate() const {
        auto where = [this] { return request_.Method + " " + UriForDisplay(request_.Uri); };
        if (!IsToken(request_.Method))
            throw std::invalid_argument("invalid HTTP method for " + UriForDisplay(request_.Uri));
        for (const auto& [name, value] : request_.Headers.Entries()) {
            if (!IsToken(name)) throw std::invalid_argument(where() + ": invalid header name");
            if (!IsFieldValue(value)) throw std::invalid_argument(where() + ": invalid value of header " + name);
        }
    }

    void Set(CURLoption option, long value) { Check(lib_.easy_setopt(easy_, option, value)); }
    void SetLarge(CURLoption option, curl_off_t value) { Check(lib_.easy_setopt(easy_, option, value)); }
    void Set(CURLoption option, const char* value) { Check(lib_.easy_setopt(easy_, option, value)); }
    void Set(CURLoption option, void* value) { Check(lib_.easy_setopt(easy_, option, value)); }
    template <typename R, typename... A>
    void Set(CURLoption option, R (*value)(A...)) {
        Check(lib_.easy_setopt(easy_, option, value));
    }
    void Check(CURLcode code) const {
        if (code != CURLE_OK) throw Error(HttpErrorKind::Other, lib_.easy_strerror(code));
    }

    void Configure(const SocketHandlerSettings& settings) {
        errorBuffer_[0] = '\0';
        Set(CURLOPT_ERRORBUFFER, static_cast<void*>(errorBuffer_));
        Set(CURLOPT_URL, request_.Uri.c_str());
        Set(CURLOPT_PROTOCOLS_STR, "http,https");
        Set(CURLOPT_NOSIGNAL, 1L);
        Set(CURLOPT_SHARE, static_cast<void*>(pool_->share));

        // The newest version the linked library speaks, each falling back to the older ones.
        static const long version = [this] {
            int features = lib_.version_info(CURLVERSION_NOW)->features;
            if (features & CURL_VERSION_HTTP3) return long{CURL_HTTP_VERSION_3};
            if (features & CURL_VERSION_HTTP2) return long{CURL_HTTP_VERSION_2TLS};
            return long{CURL_HTTP_VERSION_1_1};
        }();
        Set(CURLOPT_HTTP_VERSION, version);
        Set(CURLOPT_FOLLOWLOCATION, 0L);
        Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

        // The maximum stays the library's default, which is the newest it and the system support.
        Set(CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
        Set(CURLOPT_SSL_VERIFYPEER, 1L);
        Set(CURLOPT_SSL_VERIFYHOST, 2L);
        // libcurl does not read the OpenSSL variables itself. Their values are UTF-8, as libcurl
        // takes file names on every system (on Windows its build opens them through the wide API).
        // An HTTPS proxy's certificate is checked against the same authorities.
        Set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
        Set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
        if (auto file = os::EnvironmentVariable("SSL_CERT_FILE"); file && !file->empty()) {
            Set(CURLOPT_CAINFO, file->c_str());
            Set(CURLOPT_PROXY_CAINFO, file->c_str());
        }
        if (auto dir = os::EnvironmentVariable("SSL_CERT_DIR"); dir && !dir->empty()) {
            for (CURLoption option : {CURLOPT_CAPATH, CURLOPT_PROXY_CAPATH}) {
                CURLcode code = lib_.easy_setopt(easy_, option, dir->c_str());
                if (code != CURLE_NOT_BUILT_IN) Check(code);  // a TLS library without CA folders
            }
        }

        // The stall time-out bounds the connect and the TLS handshake as well; libcurl's own limit
        // (300 s by default) is only a backstop.
        Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.StallTimeout.count()) + 1000L);
        Set(CURLOPT_TCP_KEEPALIVE, 1L);
        Set(CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings.KeepAliveIdle.count()));
        Set(CURLOPT_TCP_KEEPINTVL, static_cast<long>(settings.KeepAliveInterval.count()));
        Set(CURLOPT_MAXLIFETIME_CONN, static_cast<long>(settings.PooledConnectionLifetime.count()));
        // One decision: "" keeps libcurl from reading the proxy variables, and an empty NO_PROXY
        // from applying its own exclusions on top.
        proxy_ = settings.ProxyFor ? settings.ProxyFor(request_.Uri) : SystemProxyFor(request_.Uri);
        Set(CURLOPT_PROXY, proxy_.c_str());
        Set(CURLOPT_NOPROXY, "");

        Set(CURLOPT_HEADERFUNCTION, &OnHeader);
        Set(CURLOPT_HEADERDATA, static_cast<void*>(this));
        Set(CURLOPT_WRITEFUNCTION, &OnWrite);
        Set(CURLOPT_WRITEDATA, static_cast<void*>(this));

        const std::string& method = request_.Method;
        bool hasBody = request_.BodyKind != HttpBodyKind::None;
        bool posts = false;
        if (!hasBody && method == "GET") {
            Set(CURLOPT_HTTPGET, 1L);
        } else if (!hasBody && method == "HEAD") {
            Set(CURLOPT_NOBODY, 1L);
        } else if (hasBody || method == "POST") {
            posts = true;
            Set(CURLOPT_POST, 1L);
            if (request_.BodyKind == HttpBodyKind::Streamed) {
                Set(CURLOPT_READFUNCTION, &OnRead);
                Set(CURLOPT_READDATA, static_cast<void*>(this));
                SetLarge(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-1});
                Set(CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
            } else {
                // The request owns the content for the exchange's life: libcurl reads it in place.
                Set(CURLOPT_POSTFIELDS, request_.Content.c_str());
                SetLarge(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hasBody ? request_.Content.size() : 0));
            }
            if (method != "POST") Set(CURLOPT_CUSTOMREQUEST, method.c_str());
        } else {
            Set(CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        for (const auto& [name, value] : request_.Headers.Entries()) {
            if (text::EqualsIgnoreCase(name, "Content-Length") || text::EqualsIgnoreCase(name, "Transfer-Encoding") ||
                text::EqualsIgnoreCase(name, "Expect"))
                continue;
            // "Name;" is libcurl's form for a header sent with an empty value.
            AddHeader(value.empty() ? name + ";" : name + ": " + value);
        }
        // A body goes at once, without waiting for a 100 Continue, and gets no invented type.
        AddHeader("Expect:");
        if (posts && !request_.Headers.Contains("Content-Type")) AddHeader("Content-Type:");
        Set(CURLOPT_HTTPHEADER, static_cast<void*>(headers_));
    }

    void AddHeader(const std::string& line) {
        curl_slist* next = lib_.slist_append(headers_, line.c_str());
        if (!next) throw std::bad_alloc();
        headers_ = next;
    }

    void RequireStreamed(const char* what) const {
        if (request_.BodyKind != HttpBodyKind::Streamed)
            throw std::logic_error(std::string(what) + " on a request whose body is not streamed");
    }

    void ThrowIfAborted() const {
        if (phase_ == Phase::Aborted)
            throw failure_ ? *failure_ : Error(HttpErrorKind::Canceled, "the request was aborted");
    }

    // What Write and Complete give once the transfer can take no more of the body: they raise
    // when the request never reached the server or was canceled; otherwise the server ended the
    // exchange, and ReadHead tells how.
    bool EndedEarly() const {
        ThrowIfAborted();
        if (failure_ && RaisesOnWrite(failure_->Kind())) throw *failure_;
        return false;
    }

    // The phase of the exchange. Sending (a streamed body, until Complete), Completing (until the
    // transport takes the end of the body) and Sent (the request is out, the answer comes) run the
    // transfer; it ends in Ended (after the whole request), EndedEarly (before the end of the body
    // was taken) or Aborted. Every change goes through Enter.
    enum class Phase { Sending, Completing, Sent, Ended, EndedEarly, Aborted };

    bool Running() const {
        return phase_ == Phase::Sending || phase_ == Phase::Completing || phase_ == Phase::Sent;
    }

    void Enter(Phase next) {
        bool wasRunning = Running();
        if (next == Phase::Ended && phase_ != Phase::Sent) next = Phase::EndedEarly;
        if (next == Phase::Sent) answerDeadline_ = Clock::now() + answerTimeout_;
        phase_ = next;
        // A transfer that ends leaves the engine; an unfinished one closes its HTTP/1.1 connection
        // or resets its HTTP/2 stream as it goes, a finished one gives its connection back.
        if (wasRunning && !Running()) lib_.multi_remove_handle(multi_, easy_);
    }

    std::size_t Buffered() const { return received_.size() - receivedOffset_; }

    // Runs the transfer on this thread until done() holds, the transfer ends or the stop token
    // fires (which aborts the exchange and raises Canceled). Nothing moving for the stall time-out,
    // or an answer not complete by its deadline, ends the transfer as ConnectionLost; the stall
    // clock runs only while a caller waits here.
    template <typename Done>
    void Drive(Done done) {
        if (phase_ == Phase::Sent && !answerDeadline_) answerDeadline_ = Clock::now() + answerTimeout_;
        auto lastMoved = Clock::now();
        std::uint64_t sent = Sent();
        std::uint64_t seen = moved_ + sent;
        while (!done() && Running()) {
            if (cancelRequested_) {
                Abort();
                failure_ = Error(HttpErrorKind::Canceled, "the request was canceled");
                throw *failure_;
            }
            auto now = Clock::now();
            // The callbacks see a body only in pieces of up to a few MiB; the count of bytes sent
            // sees each write to the connection.
            const auto out = Sent();
            if (moved_ + out != seen) {
                seen = moved_ + out;
                lastMoved = now;
            }
            // The request is out once the connection has taken its last bytes, which can be well
            // after the transport took the end of the body.
            if (out != sent) {
                sent = out;
                if (phase_ == Phase::Sent) answerDeadline_ = now + answerTimeout_;
            }
            auto stallAt = lastMoved + stallTimeout_;
            if (now >= stallAt) {
                Fail(HttpErrorKind::ConnectionLost, "nothing came or went for " + SecondsText(stallTimeout_));
                return;
            }
            if (phase_ == Phase::Sent && answerDeadline_ && now >= *answerDeadline_) {
                Fail(HttpErrorKind::ConnectionLost,
                     "the answer was not complete within " + SecondsText(answerTimeout_));
                return;
            }
            auto wakeAt =
                std::min(stallAt, phase_ == Phase::Sent && answerDeadline_ ? *answerDeadline_ : stallAt);
            int running = 0;
            CURLMcode code = lib_.multi_perform(multi_, &running);
            if (code != CURLM_OK) {
                Fail(HttpErrorKind::Other, lib_.multi_strerror(code));
                return;
            }
            CollectResult();
            if (done() || !Running()) return;
            auto untilWake =
                std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now()).count() + 1;
            int wait = static_cast<int>(std::clamp<long long>(untilWake, 1, kPollMilliseconds));
            code = lib_.multi_poll(multi_, nullptr, 0, wait, nullptr);
            if (code != CURLM_OK) {
                Fail(HttpErrorKind::Other, lib_.multi_strerror(code));
                return;
            }
        }
    }

    std::uint64_t Sent() const {
        curl_off_t sent = 0;
        if (Running()) lib_.easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &sent);
        return static_cast<std::uint64_t>(sent);
    }

    void Fail(HttpErrorKind kind, std::string_view reason) {
        if (!Running()) return;
        failure_ = Error(kind, reason);
        Enter(Phase::Ended);
    }

    void CollectResult() {
        int left = 0;
        while (CURLMsg* message = lib_.multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE || message->easy_handle != easy_ || !Running()) continue;
            CURLcode result = message->data.result;
            if (refusal_) {
                failure_ = std::move(refusal_);
            } else if (result != CURLE_OK) {
                curl_off_t connectTime = 0;
                lib_.easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connectTime);
                HttpErrorKind kind = KindOf(result, connectTime > 0);
                std::string_view reason = ShowsDetail(kind) && errorBuffer_[0] ? std::string_view(errorBuffer_)
                                                                                 : lib_.easy_strerror(result);
                failure_ = Error(kind, reason);
            }
            Enter(Phase::Ended);
        }
    }

    // libcurl's pause mask holds CURLPAUSE_SEND while the caller has no piece for it and
    // CURLPAUSE_RECV while the caller does not read what is held; the callbacks set them.
    void Resume(int direction) {
        if ((paused_ & direction) == 0) return;
        paused_ &= ~direction;
        if (Running()) lib_.easy_pause(easy_, paused_);
    }

    // Ends the transfer from a callback: libcurl takes 0 as a write error, which CollectResult
    // replaces by this.
    std::size_t Refuse(HttpErrorKind kind, std::string_view reason) {
        if (!refusal_) refusal_ = Error(kind, reason);
        return 0;
    }

    static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* data) {
        auto* self = static_cast<CurlExchange*>(data);
        if (!self->Running()) return CURL_READFUNC_ABORT;
        std::size_t room = size * count;
        if (!self->piece_.empty()) {
            std::size_t n = std::min(room, self->piece_.size());
            std::memcpy(buffer, self->piece_.data(), n);
            self->piece_.remove_prefix(n);
            ++self->moved_;
            return n;
        }
        // The end of the body, as often as libcurl asks (over HTTP/2 it asks again).
        if (self->phase_ == Phase::Completing) {
            self->Enter(Phase::Sent);
            ++self->moved_;
        }
        if (self->phase_ == Phase::Sent) return 0;
        self->paused_ |= CURLPAUSE_SEND;
        return CURL_READFUNC_PAUSE;
    }

    static std::size_t OnWrite(char* bytes, std::size_t size, std::size_t count, void* data) {
        auto* self = static_cast<CurlExchange*>(data);
        std::size_t n = size * count;
        if (self->phase_ == Phase::Sent) {
            if (self->Buffered() >= kReceiveLimit) {
                self->paused_ |= CURLPAUSE_RECV;
                return CURL_WRITEFUNC_PAUSE;
            }
        } else if (self->Buffered() + n > kEarlyAnswerLimit) {
            return self->Refuse(HttpErrorKind::Protocol, "the server sent more than " +
                                                             std::to_string(kEarlyAnswerLimit >> 20) +
                                                             " MiB before the request was complete");
        }
        ++self->moved_;
        if (self->receivedOffset_ > 0 && self->receivedOffset_ == self->received_.size()) {
            self->received_.clear();
            self->receivedOffset_ = 0;
        }
        self->received_.append(bytes, n);
        return n;
    }

    static std::size_t OnHeader(char* bytes, std::size_t size, std::size_t count, void* data) {
        auto* self = static_cast<CurlExchange*>(data);
        std::size_t n = size * count;
        ++self->moved_;
        self->headerBytes_ += n;
        if (self->headerBytes_ > kHeaderLimit)
            return self->Refuse(HttpErrorKind::Protocol, "the response header is longer than " +
                                                             std::to_string(kHeaderLimit >> 10) + " KiB");
        std::string_view line = text::TrimAscii(std::string_view(bytes, n));
        HttpResponseHead& head = self->head_;
        if (!self->headComplete_ && line.substr(0, 5) == "HTTP/") {
            // A new status line: an interim answer before it is forgotten.
            head = HttpResponseHead{};
            auto space = line.find(' ');
            head.Version = std::string(line.substr(5, space == std::string_view::npos ? line.npos : space - 5));
            if (space != std::string_view::npos) head.StatusCode = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
            return n;
        }
        if (!self->headComplete_ && line.empty()) {
            if (head.StatusCode >= 200) self->headComplete_ = true;
            return n;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return n;
        // Fields after the head are the trailers, kept apart for the caller.
        (self->headComplete_ ? head.Trailers : head.Headers).Add(std::string(text::TrimAscii(line.substr(0, colon))), std::string(text::TrimAscii(line.substr(colon + 1))));
        return n;
    }

    std::shared_ptr<SocketConnectionPool> pool_;
    const CurlLibrary& lib_;
    HttpRequest request_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string proxy_;
    char errorBuffer_[CURL_ERROR_SIZE];

    Phase phase_;
    std::optional<HttpRequestError> failure_;
    std::atomic<bool> cancelRequested_ = false;
    std::optional<std::stop_callback<Waker>> stopCallback_;
    std::string_view piece_;
    int paused_ = 0;
    std::chrono::milliseconds stallTimeout_;
    std::chrono::milliseconds answerTimeout_;
    std::optional<Clock::time_point> answerDeadline_;
    std::uint64_t moved_ = 0;  // callbacks that moved bytes, in either direction
    std::optional<HttpRequestError> refusal_;

    HttpResponseHead head_;
    bool headComplete_ = false;
    std::size_t headerBytes_ = 0;
    std::string received_;
    std::size_t receivedOffset_ = 0;
};

}  // namespace

SocketHandler::SocketHandler(SocketHandlerSettings settings)
    : settings_(std::move(settings)), pool_(std::make_shared<SocketConnectionPool>()) {}

SocketHandler::~SocketHandler() = default;

std::unique_ptr<HttpExchange> SocketHandler::Start(HttpRequest request, std::stop_token cancel) {
    return std::make_unique<CurlExchange>(pool_, settings_, std::move(request), std::move(cancel));
}

}  // namespace kelvane::http
