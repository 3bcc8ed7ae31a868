#include "platform/http/CurlExchange.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/http/HttpSyntax.h"
#include "platform/http/SocketErrors.h"
#include "platform/http/SocketPeek.h"

namespace kelvane::http {

namespace {

// Response bytes held for a caller that does not read; past this the transfer pauses.
constexpr std::size_t kReceiveLimit = 1024 * 1024;
// Response bytes held while the caller still writes the body, when pausing could stall a server
// that waits for its answer to be read before it reads on. The largest message the channel takes
// (4 MiB) fits with its trailers; past this the exchange fails.
constexpr std::size_t kEarlyAnswerLimit = 5 * 1024 * 1024;
// Status lines and header fields of an answer, interim answers and trailers included.
constexpr std::size_t kHeaderLimit = 256 * 1024;
// The longest single wait: the stop token and the clocks are looked at at least this often.
constexpr auto kLongestWait = std::chrono::milliseconds(1000);
// The longest wait for the server alone: a wait taken for one by mistake loses no more.
constexpr auto kLongestHeldWait = std::chrono::milliseconds(100);

ExchangeClocks::Figures FiguresOf(const SocketHandlerSettings& settings, HttpBodyKind body) {
    ExchangeClocks::Figures figures{settings.StallTimeout, settings.AnswerTimeout, std::nullopt};
    if (body != HttpBodyKind::Streamed) figures.Whole = settings.WholeExchangeTimeout;
    return figures;
}

}  // namespace

void CurlExchange::Waker::operator()() const noexcept {
    self->cancelRequested_ = true;
    self->lib_.multi_wakeup(self->engine_.Multi);
}

CurlExchange::CurlExchange(std::shared_ptr<SocketConnectionPool> pool, const SocketHandlerSettings& settings,
                           HttpRequest request, std::stop_token cancel)
    : pool_(std::move(pool)),
      lib_(pool_->lib),
      request_(std::move(request)),
      time_(settings.Time ? *settings.Time : TimeProvider::System()),
      phase_(request_.BodyKind == HttpBodyKind::Streamed ? Phase::Sending : Phase::Answering),
      clocks_(time_, FiguresOf(settings, request_.BodyKind)) {
    Validate();
    easy_.emplace(lib_, request_, settings, pool_->share,
                  CurlCallbacks{&OnHeader, &OnWrite, &OnRead, &OnSocket, static_cast<void*>(this)});
    engine_ = pool_->Take(request_.BodyKind == HttpBodyKind::Streamed);
    if (lib_.multi_add_handle(engine_.Multi, easy_->Handle()) != CURLM_OK) {
        pool_->Give(engine_);
        throw Error(HttpErrorKind::Other, "the transfer cannot start");
    }
    if (cancel.stop_possible()) stopCallback_.emplace(std::move(cancel), Waker{this});
}

CurlExchange::~CurlExchange() {
    // First, so that no stop request touches the engine once it is given back.
    stopCallback_.reset();
    // Removing an unfinished transfer closes its HTTP/1.1 connection or resets its HTTP/2
    // stream: the server never sees the end of a body that was not completed.
    if (Running()) lib_.multi_remove_handle(engine_.Multi, easy_->Handle());
    easy_.reset();
    pool_->Give(engine_);
}

bool CurlExchange::Write(std::string_view piece) {
    RequireStreamed("Write");
    if (phase_ == Phase::Completing || phase_ == Phase::Answering || phase_ == Phase::Ended)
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

bool CurlExchange::Complete() {
    RequireStreamed("Complete");
    if (phase_ == Phase::Sending) {
        Enter(Phase::Completing);
        Resume(CURLPAUSE_SEND);
        Drive([this] { return phase_ != Phase::Completing; });
    }
    if (phase_ == Phase::Answering || phase_ == Phase::Ended) return true;
    return EndedEarly();
}

void CurlExchange::Abort() noexcept {
    if (phase_ != Phase::Aborted) Enter(Phase::Aborted);
}

const HttpResponseHead& CurlExchange::ReadHead() {
    ThrowIfAborted();
    if (phase_ == Phase::Sending || phase_ == Phase::Completing)
        throw std::logic_error("ReadHead before the streamed body was completed");
    if (!head_.Complete()) Drive([this] { return head_.Complete(); });
    if (head_.Complete()) return head_.Head();
    if (failure_) throw *failure_;
    throw Error(HttpErrorKind::Protocol, "the response ended before its head");
}

std::size_t CurlExchange::ReadBody(char* buffer, std::size_t size) {
    ReadHead();
    if (size == 0) return 0;
    if (Buffered() == 0 && Running()) {
        Resume(CURLPAUSE_RECV);
        Drive([this] { return Buffered() > 0; });
    }
    return TakeBody(buffer, size);
}

std::optional<std::size_t> CurlExchange::ReadBodyWithin(char* buffer, std::size_t size,
                                                        std::chrono::milliseconds grace) {
    ReadHead();
    if (size == 0) return 0;
    if (Buffered() == 0 && Running()) {
        Resume(CURLPAUSE_RECV);
        Drive([this] { return Buffered() > 0; }, AddSaturating(time_.Now(), grace));
        if (Buffered() == 0 && Running()) return std::nullopt;
    }
    return TakeBody(buffer, size);
}

std::size_t CurlExchange::TakeBody(char* buffer, std::size_t size) {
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

HttpRequestError CurlExchange::Error(HttpErrorKind kind, std::string_view reason) const {
    std::string message = request_.Method + " " + UriForDisplay(request_.Uri) + " failed";
    if (!reason.empty()) message += std::string(": ") + std::string(reason);
    return HttpRequestError(kind, message);
}

void CurlExchange::Validate() const {
    auto where = [this] { return request_.Method + " " + UriForDisplay(request_.Uri); };
    if (!IsToken(request_.Method))
        throw std::invalid_argument("invalid HTTP method for " + UriForDisplay(request_.Uri));
    for (const auto& [name, value] : request_.Headers.Entries()) {
        if (!IsToken(name)) throw std::invalid_argument(where() + ": invalid header name");
        if (!IsFieldValue(value)) throw std::invalid_argument(where() + ": invalid value of header " + name);
    }
}

void CurlExchange::RequireStreamed(const char* what) const {
    if (request_.BodyKind != HttpBodyKind::Streamed)
        throw std::logic_error(std::string(what) + " on a request whose body is not streamed");
}

void CurlExchange::ThrowIfAborted() const {
    if (phase_ == Phase::Aborted)
        throw failure_ ? *failure_ : Error(HttpErrorKind::Canceled, "the request was aborted");
}

bool CurlExchange::EndedEarly() const {
    ThrowIfAborted();
    if (failure_ && RaisesOnWrite(failure_->Kind())) throw *failure_;
    return false;
}

bool CurlExchange::Running() const {
    return phase_ == Phase::Sending || phase_ == Phase::Completing || phase_ == Phase::Answering;
}

void CurlExchange::Enter(Phase next) {
    if (next == Phase::Ended && phase_ != Phase::Answering) next = Phase::EndedUnsent;
    const bool wasRunning = Running();
    phase_ = next;
    // A transfer that ends leaves the engine; an unfinished one closes its HTTP/1.1 connection
    // or resets its HTTP/2 stream as it goes, a finished one gives its connection back.
    if (wasRunning && !Running()) lib_.multi_remove_handle(engine_.Multi, easy_->Handle());
}

template <typename Done>
void CurlExchange::Drive(Done done, std::optional<TimeProvider::TimePoint> until) {
    clocks_.BeginWait();
    bool lastAtOnce = false;
    bool lastHeld = false;
    while (!done() && Running()) {
        if (cancelRequested_) {
            Abort();
            failure_ = Error(HttpErrorKind::Canceled, "the request was canceled");
            throw *failure_;
        }
        // The callbacks see a body only in pieces of up to a few MiB; the count of bytes sent
        // sees each write to the connection.
        const auto sentBefore = BytesSent();
        const auto movedBefore = moved_;
        if (auto reason = clocks_.Observe(sentBefore, moved_, phase_ == Phase::Answering)) {
            Fail(HttpErrorKind::ConnectionLost, *reason);
            return;
        }
        if (until && time_.Now() >= *until) return;
        int running = 0;
        CURLMcode code = lib_.multi_perform(engine_.Multi, &running);
        if (code != CURLM_OK) {
            Fail(HttpErrorKind::Other, lib_.multi_strerror(code));
            return;
        }
        CollectResult();
        if (done() || !Running()) return;
        const bool movedNow = BytesSent() != sentBefore || moved_ != movedBefore;
        // After the server's bytes end a held wait, libcurl may need one more turn to send.
        const bool spinning = lastAtOnce && !movedNow && !lastHeld;
        lastAtOnce = Wait(until ? std::min(*until, clocks_.WakeAt()) : clocks_.WakeAt(), spinning);
        lastHeld = spinning;
        if (!Running()) return;
    }
}

bool CurlExchange::Wait(TimeProvider::TimePoint until, bool spinning) {
    using namespace std::chrono;
    auto left = duration_cast<milliseconds>(until - time_.Now()) + milliseconds(1);
    left = std::clamp(left, milliseconds(1), spinning ? kLongestHeldWait : kLongestWait);
    const auto start = steady_clock::now();
    // The connection's socket: opened by this transfer, or kept from the engine's last one.
    const curl_socket_t socket = opened_ != CURL_SOCKET_BAD ? opened_ : engine_.LastSocket;
    if (spinning && socket != CURL_SOCKET_BAD) {
        // libcurl would wake at once for the writable socket: only the server's next bytes (a
        // window update, a stream freed) or the short limit end this wait.
        WaitReadable(socket, static_cast<int>(left.count()));
    } else {
        CURLMcode code = lib_.multi_poll(engine_.Multi, nullptr, 0, static_cast<int>(left.count()), nullptr);
        if (code != CURLM_OK) {
            Fail(HttpErrorKind::Other, lib_.multi_strerror(code));
            return false;
        }
    }
    return steady_clock::now() - start < left;
}

std::uint64_t CurlExchange::BytesSent() const {
    curl_off_t sent = 0;
    if (Running()) lib_.easy_getinfo(easy_->Handle(), CURLINFO_SIZE_UPLOAD_T, &sent);
    return static_cast<std::uint64_t>(sent);
}

void CurlExchange::Fail(HttpErrorKind kind, std::string_view reason) {
    if (!Running()) return;
    failure_ = Error(kind, reason);
    Enter(Phase::Ended);
}

void CurlExchange::CollectResult() {
    int left = 0;
    while (CURLMsg* message = lib_.multi_info_read(engine_.Multi, &left)) {
        if (message->msg != CURLMSG_DONE || message->easy_handle != easy_->Handle() || !Running()) continue;
        CURLcode result = message->data.result;
        if (refusal_) {
            failure_ = std::move(refusal_);
        } else if (result != CURLE_OK) {
            curl_off_t connectTime = 0;
            lib_.easy_getinfo(easy_->Handle(), CURLINFO_CONNECT_TIME_T, &connectTime);
            const auto failed = ClassifyFailure(result, connectTime > 0, headerBytes_ > 0, easy_->Detail(),
                                                lib_.easy_strerror(result));
            failure_ = Error(failed.Kind, failed.Reason);
        }
        // What the next request on this engine meets: the connection kept, and its version.
        curl_socket_t socket = CURL_SOCKET_BAD;
        long version = 0;
        lib_.easy_getinfo(easy_->Handle(), CURLINFO_ACTIVESOCKET, &socket);
        lib_.easy_getinfo(easy_->Handle(), CURLINFO_HTTP_VERSION, &version);
        engine_.LastSocket = socket;
        engine_.LastWasHttp1 = version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1;
        Enter(Phase::Ended);
    }
}

// libcurl's pause mask holds CURLPAUSE_SEND while the caller has no piece for it and
// CURLPAUSE_RECV while the caller does not read what is held; the callbacks set them.
void CurlExchange::Resume(int direction) {
    if ((paused_ & direction) == 0) return;
    paused_ &= ~direction;
    if (direction & CURLPAUSE_RECV) clocks_.ResumeAnswer();
    if (Running()) lib_.easy_pause(easy_->Handle(), paused_);
}

void CurlExchange::Pause(int direction) {
    paused_ |= direction;
    if (direction & CURLPAUSE_RECV) clocks_.PauseAnswer();
}

// Ends the transfer from a callback: libcurl takes 0 as a write error, which CollectResult
// replaces by this.
std::size_t CurlExchange::Refuse(HttpErrorKind kind, std::string_view reason) {
    if (!refusal_) refusal_ = Error(kind, reason);
    return 0;
}

std::size_t CurlExchange::OnRead(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* self = static_cast<CurlExchange*>(data);
    if (!self->Running()) return CURL_READFUNC_ABORT;
    std::size_t room = size * count;
    if (!self->piece_.empty()) {
        std::size_t n = std::min(room, self->piece_.size());
        std::memcpy(buffer, self->piece_.data(), n);
        self->piece_.remove_prefix(n);
        return n;
    }
    // The end of the body, as often as libcurl asks (over HTTP/2 it asks again).
    if (self->phase_ == Phase::Completing) self->Enter(Phase::Answering);
    if (self->phase_ == Phase::Answering) return 0;
    self->Pause(CURLPAUSE_SEND);
    return CURL_READFUNC_PAUSE;
}

std::size_t CurlExchange::OnWrite(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto* self = static_cast<CurlExchange*>(data);
    std::size_t n = size * count;
    if (self->phase_ == Phase::Answering) {
        if (self->Buffered() >= kReceiveLimit) {
            self->Pause(CURLPAUSE_RECV);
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

int CurlExchange::OnSocket(void* data, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) static_cast<CurlExchange*>(data)->opened_ = socket;
    return CURL_SOCKOPT_OK;
}

std::size_t CurlExchange::OnHeader(char* bytes, std::size_t size, std::size_t count, void* data) {
    auto* self = static_cast<CurlExchange*>(data);
    std::size_t n = size * count;
    self->headerBytes_ += n;
    if (self->headerBytes_ > kHeaderLimit)
        return self->Refuse(HttpErrorKind::Protocol, "the response header is longer than " +
                                                         std::to_string(kHeaderLimit >> 10) + " KiB");
    const auto line = self->head_.Read(std::string_view(bytes, n));
    if (line.Fault) return self->Refuse(HttpErrorKind::Protocol, *line.Fault);
    // An interim answer says nothing of the answer's progress.
    if (line.Kind != ResponseHeadReader::LineKind::Interim) ++self->moved_;
    return n;
}

}  // namespace kelvane::http
