#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/http/CurlEasy.h"
#include "platform/http/ExchangeClocks.h"
#include "platform/http/HttpHandler.h"
#include "platform/http/ResponseHeadReader.h"
#include "platform/http/SocketConnectionPool.h"
#include "platform/http/SocketHandler.h"

namespace kelvane::http {

// One request of the socket handler over a libcurl transfer, driven on the caller's thread.
class CurlExchange final : public HttpExchange {
  public:
    CurlExchange(std::shared_ptr<SocketConnectionPool> pool, const SocketHandlerSettings& settings,
                 HttpRequest request, std::stop_token cancel);
    ~CurlExchange() override;

    bool Write(std::string_view piece) override;
    bool Complete() override;
    void Abort() noexcept override;
    const HttpResponseHead& ReadHead() override;
    std::size_t ReadBody(char* buffer, std::size_t size) override;
    std::optional<std::size_t> ReadBodyWithin(char* buffer, std::size_t size, std::chrono::milliseconds grace) override;

  private:
    // Sending (a streamed body, until Complete), Completing (until the transport takes the end of
    // the body) and Answering (the request is out, the answer comes) run the transfer; it ends in
    // Ended (after the whole request), EndedUnsent (before the end of the body was taken) or
    // Aborted. Every change after construction goes through Enter. The transfer is on the engine
    // while the phase is a running one.
    enum class Phase { Sending, Completing, Answering, Ended, EndedUnsent, Aborted };

    struct Waker {
        CurlExchange* self;
        void operator()() const noexcept;
    };

    HttpRequestError Error(HttpErrorKind kind, std::string_view reason) const;
    void Validate() const;
    void RequireStreamed(const char* what) const;
    void ThrowIfAborted() const;
    // What Write and Complete give once the transfer can take no more of the body: they raise
    // when the request never reached the server or was canceled; otherwise the server ended the
    // exchange, and ReadHead tells how.
    bool EndedEarly() const;
    bool Running() const;
    void Enter(Phase next);
    std::size_t Buffered() const { return received_.size() - receivedOffset_; }

    // Runs the transfer on this thread until done() holds, the transfer ends, the stop token fires
    // (which aborts the exchange and raises Canceled) or `until` passes. The clocks end it as
    // ConnectionLost.
    template <typename Done>
    void Drive(Done done, std::optional<TimeProvider::TimePoint> until = std::nullopt);
    // Gives what is held of the body; 0 at its end; raises the failure that ended it.
    std::size_t TakeBody(char* buffer, std::size_t size);
    // One wait for the sockets; true when it ended before its time. A turn that moved nothing
    // after a wait that ended at once is a wait for the HTTP/2 window or a free stream, which the
    // socket's being writable does not end: then only the server's next bytes end the wait, or a
    // short limit (the stop token is looked at after it).
    bool Wait(TimeProvider::TimePoint until, bool spinning);
    // Request bytes that left, as libcurl counts them.
    std::uint64_t BytesSent() const;
    void Fail(HttpErrorKind kind, std::string_view reason);
    void CollectResult();
    void Resume(int direction);
    void Pause(int direction);
    std::size_t Refuse(HttpErrorKind kind, std::string_view reason);

    static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* data);
    static std::size_t OnWrite(char* bytes, std::size_t size, std::size_t count, void* data);
    static int OnSocket(void* data, curl_socket_t socket, curlsocktype purpose);
    static std::size_t OnHeader(char* bytes, std::size_t size, std::size_t count, void* data);

    std::shared_ptr<SocketConnectionPool> pool_;
    const CurlLibrary& lib_;
    HttpRequest request_;
    TimeProvider& time_;
    std::optional<CurlEasy> easy_;
    SocketEngine engine_;
    curl_socket_t opened_ = CURL_SOCKET_BAD;  // the socket this transfer connected, if it made one

    Phase phase_;
    std::optional<HttpRequestError> failure_;
    std::atomic<bool> cancelRequested_ = false;
    std::optional<std::stop_callback<Waker>> stopCallback_;
    std::string_view piece_;
    int paused_ = 0;  // libcurl's pause mask as the callbacks and the caller set it
    ExchangeClocks clocks_;
    std::uint64_t moved_ = 0;  // callbacks that moved answer bytes or took request bytes
    std::optional<HttpRequestError> refusal_;

    ResponseHeadReader head_;
    std::size_t headerBytes_ = 0;
    std::string received_;
    std::size_t receivedOffset_ = 0;
};

}  // namespace kelvane::http
