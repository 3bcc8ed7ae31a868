#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/grpcweb/GrpcChannel.h"

namespace kelvane::grpcweb {

struct GrpcChannel::State {
    ChannelAddress Address;
    std::string Origin;
    GrpcChannelOptions Options;
    std::atomic<bool> ShutDown{false};

    // The retry policy of the most specific method configuration that names the method.
    const RetryPolicy* RetryPolicyFor(std::string_view fullMethod) const;
};

// One call over the channel: a unary call (RunUnary) or a client-streaming one (Write, Complete,
// ReadResponse). It replays what it has sent on a new attempt while it is not committed.
class GrpcWebCall final : public ClientStreamingCall {
  public:
    GrpcWebCall(std::shared_ptr<const GrpcChannel::State> channel, std::string fullMethod,
                CallOptions options, bool streamed);
    ~GrpcWebCall() override;

    ReceivedPayload RunUnary(const PayloadWriter& request);

    void Write(const PayloadWriter& message) override;
    void Complete() override;
    ReceivedPayload ReadResponse() override;
    const Status& GetStatus() const override { return status_; }

  private:
    // One attempt ended without an answer that ends the call; the call may try again.
    struct AttemptFailed {
        explicit AttemptFailed(Status failure) : Failure(std::move(failure)) {}
        Status Failure;
    };

    std::string Frame(const PayloadWriter& message) const;
    bool Keep(const std::string& frame);
    template <class Step>
    void Drive(Step step);
    bool MayRetry(const Status& failure) const;
    void PauseBeforeRetry();
    [[noreturn]] void Fail(Status status);
    void PrepareHeaders();
    void StartAttempt();
    bool Send(std::string_view frame);
    void CompleteRequest();
    void ReadAnswer();
    void EndOk(ReceivedPayload response);
    std::string Redact(std::string text) const;
    void Drop() noexcept;

    std::shared_ptr<const GrpcChannel::State> channel_;
    std::string fullMethod_;
    CallOptions options_;
    bool streamed_;
    const RetryPolicy* retry_;

    std::optional<http::HttpHeaders> headers_;
    std::vector<std::string> secrets_;

    std::vector<std::string> sent_;  // the frames to replay on a new attempt
    std::size_t sentBytes_ = 0;
    bool overflowed_ = false;  // sent_ no longer holds everything sent
    bool committed_ = false;   // response headers of a non-trailers-only answer came
    bool completed_ = false;   // the request stream is complete
    int attempts_ = 0;
    std::unique_ptr<http::HttpExchange> exchange_;
    bool exchangeComplete_ = false;

    bool ended_ = false;
    Status status_;
    ReceivedPayload response_;
};

}  // namespace kelvane::grpcweb
