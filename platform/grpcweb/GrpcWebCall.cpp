#include "platform/grpcweb/GrpcWebCall.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/grpcweb/GrpcWebFraming.h"
#include "platform/text/Ascii.h"
#include "platform/text/LineText.h"
#include "platform/text/Redaction.h"

namespace kelvane::grpcweb {

namespace {

// How long a call whose trailer frame came waits for the end of the stream and its HTTP trailers.
constexpr std::chrono::milliseconds kAfterTrailers{1000};

// Upper limit whatever the policy says: a MaxAttempts of 10 still gives 5 attempts.
constexpr int kMaxAttemptsCap = 5;

struct SplitMethod {
    std::string_view Service;
    std::string_view Method;
};

// "/pkg.Service/Exists" gives "pkg.Service" and "Exists"; without an inner slash the method is
// empty. The views point into the argument, which must outlive them.
SplitMethod Split(std::string_view fullMethod) {
    if (fullMethod.starts_with('/')) fullMethod.remove_prefix(1);
    const auto slash = fullMethod.find('/');
    if (slash == std::string_view::npos) return {fullMethod, {}};
    return {fullMethod.substr(0, slash), fullMethod.substr(slash + 1)};
}

// Encodes one message as a frame: header first, then the payload written in place after it.
class FrameBuilder final : public SerializationContext {
  public:
    std::span<char> GetBuffer(std::size_t length) override {
        if (taken_) throw std::logic_error("A message asked for its payload buffer twice.");
        // The frame header holds the length in 32 bits, so a longer payload cannot be described.
        if (length > 0xffffffffu)
            throw RpcError(Status(StatusCode::ResourceExhausted, "The message is too large for one frame."));
        taken_ = true;
        frame_.resize(wire::kFrameHeaderSize + length);
        wire::WriteFrameHeader(frame_.data(), 0, static_cast<std::uint32_t>(length));
        return {frame_.data() + wire::kFrameHeaderSize, length};
    }
    // An empty message still has to ask for a buffer of length 0, which leaves a bare header; no
    // request at all is an error.
    std::string Take() {
        if (!taken_) throw std::logic_error("The message serializer wrote no payload.");
        return std::move(frame_);
    }

  private:
    std::string frame_;
    bool taken_ = false;
};

// Made on first use and shared by calls whose channel has no random source; initialization of a
// local static is thread-safe.
const http::RandomSource& SharedRandom() {
    static const auto random = http::DefaultRandomSource();
    return random;
}

// Parameters after ";" are cut off first, so "application/grpc-web; x=y" passes, while
// "application/grpc-web-text" does not.
bool IsGrpcWebContentType(std::string_view value) {
    const auto mediaType = text::TrimAscii(value.substr(0, value.find(';')));
    return text::EqualsIgnoreCase(mediaType, "application/grpc-web") ||
           text::EqualsIgnoreCase(mediaType, "application/grpc-web+proto");
}

}  // namespace

// The most specific name wins: an empty service scores 0, the service alone 1, service and method
// 2. The result points into the channel's options, which the call keeps alive through channel_.
const RetryPolicy* GrpcChannel::State::RetryPolicyFor(std::string_view fullMethod) const {
    if (!Options.Config) return nullptr;
    const auto [service, method] = Split(fullMethod);
    const MethodConfig* best = nullptr;
    int bestScore = -1;
    for (const auto& config : Options.Config->MethodConfigs) {
        for (const auto& name : config.Names) {
            int score = -1;
            if (name.Service.empty())
                score = 0;
            else if (name.Service == service && name.Method.empty())
                score = 1;
            else if (name.Service == service && name.Method == method)
                score = 2;
            // Strictly greater, so the first of several equal matches is kept.
            if (score > bestScore) {
                best = &config;
                bestScore = score;
            }
        }
    }
    // A winning entry without a retry policy turns retries off, even if a less specific entry has
    // one.
    return best && best->RetryPolicy ? &*best->RetryPolicy : nullptr;
}

// The policy lookup reads the members, since the parameters have been moved from; channel_ and
// fullMethod_ must therefore be initialized before retry_.
GrpcWebCall::GrpcWebCall(std::shared_ptr<const GrpcChannel::State> channel, std::string fullMethod,
                         CallOptions options, bool streamed)
    : channel_(std::move(channel)),
      fullMethod_(std::move(fullMethod)),
      options_(std::move(options)),
      streamed_(streamed),
      retry_(channel_->RetryPolicyFor(fullMethod_)) {}

GrpcWebCall::~GrpcWebCall() {
    Drop();
}

ReceivedPayload GrpcWebCall::RunUnary(const PayloadWriter& request) {
    auto frame = Frame(request);
    overflowed_ = frame.size() > channel_->Options.MaxRetryBufferPerCallSize;
    sent_.push_back(std::move(frame));
    completed_ = true;
    Drive([&] {
        if (!exchange_) StartAttempt();
        if (!ended_) ReadAnswer();
    });
    return std::move(response_);
}

void GrpcWebCall::Write(const PayloadWriter& message) {
    if (ended_) {
        if (!status_.Ok()) throw RpcError(status_);
        throw std::runtime_error("The server ended the call before the request stream was complete.");
    }
    if (completed_) throw std::logic_error("The request stream is already complete.");
    // Encoded once outside Drive, so a retry reuses the bytes and a serializer error is not taken
    // for a failed attempt.
    const auto frame = Frame(message);
    const bool kept = Keep(frame);
    Drive([&] {
        if (!exchange_) {
            StartAttempt();
            // A kept frame is already in sent_, so StartAttempt has just sent it and a second Send
            // would duplicate it. A frame that was not kept goes out below.
            if (ended_ || kept) return;
        }
        Send(frame);
    });
    // Reaching this with the call ended means the server answered OK early; a failure would have
    // been thrown by Drive.
    if (ended_) throw std::runtime_error("The server ended the call before the request stream was complete.");
}

void GrpcWebCall::Complete() {
    if (ended_) {
        if (!status_.Ok()) throw RpcError(status_);
        return;
    }
    if (completed_) throw std::logic_error("The request stream is already complete.");
    // Set before Drive so that an attempt started inside it, the first one or a retry, also ends
    // the request stream after its replay.
    completed_ = true;
    Drive([&] {
        if (!exchange_)
            StartAttempt();
        else
            CompleteRequest();
    });
}

ReceivedPayload GrpcWebCall::ReadResponse() {
    if (!ended_) {
        if (!completed_) throw std::logic_error("Complete the request stream before reading the response.");
        Drive([&] {
            if (!exchange_) StartAttempt();
            if (!ended_) ReadAnswer();
        });
    }
    if (!status_.Ok()) throw RpcError(status_);
    return response_;
}

std::string GrpcWebCall::Frame(const PayloadWriter& message) const {
    FrameBuilder builder;
    message(builder);
    return builder.Take();
}

// Keeps a frame for replay while the total fits. With a limit of 1048576 bytes, one frame of
// 600000 is kept; a second would make 1200000, so both are let go and the call can no longer be
// retried.
bool GrpcWebCall::Keep(const std::string& frame) {
    if (overflowed_) return false;
    if (sentBytes_ + frame.size() > channel_->Options.MaxRetryBufferPerCallSize) {
        overflowed_ = true;
        sent_.clear();
        sent_.shrink_to_fit();
        sentBytes_ = 0;
        return false;
    }
    sent_.push_back(frame);
    sentBytes_ += frame.size();
    return true;
}

// Only AttemptFailed leads to another pass; other exceptions leave at once. The step runs again
// from its start, so it must look at exchange_ to see what is still to be done.
template <class Step>
void GrpcWebCall::Drive(Step step) {
    for (;;) {
        try {
            step();
            return;
        } catch (AttemptFailed& failed) {
            Drop();
            // Fail always throws, so going on past this line means that a retry is allowed.
            if (!MayRetry(failed.Failure)) Fail(std::move(failed.Failure));
        }
        PauseBeforeRetry();
    }
}

bool GrpcWebCall::MayRetry(const Status& failure) const {
    if (retry_ == nullptr || committed_ || overflowed_) return false;
    if (options_.CancellationToken.stop_requested()) return false;
    const int maxAttempts = std::min(retry_->MaxAttempts, kMaxAttemptsCap);
    // attempts_ already counts the failed attempt: with a maximum of 3, the third failure is
    // final.
    if (maxAttempts < 2 || attempts_ >= maxAttempts) return false;
    const auto& codes = retry_->RetryableStatusCodes;
    return std::find(codes.begin(), codes.end(), failure.Code) != codes.end();
}

void GrpcWebCall::PauseBeforeRetry() {
    const auto& options = channel_->Options;
    http::BackoffOptions backoff;
    backoff.Type = http::DelayBackoffType::Exponential;
    backoff.Delay = retry_->InitialBackoff;
    backoff.Factor = retry_->BackoffMultiplier;
    backoff.MaxDelay = retry_->MaxBackoff;
    backoff.Jitter = http::JitterKind::Full;
    const auto delay =
        http::BackoffDelay(backoff, attempts_, options.Random ? options.Random : SharedRandom());
    auto& time = options.Time ? *options.Time : http::TimeProvider::System();
    // The token is looked at again after the wait, so a cancellation that arrives just as it ends
    // does not start another attempt.
    if (!time.Delay(delay, options_.CancellationToken) || options_.CancellationToken.stop_requested())
        Fail(Status(StatusCode::Cancelled, "Call canceled by the client."));
}

void GrpcWebCall::Fail(Status status) {
    Drop();
    ended_ = true;
    // The detail reaches consoles and logs: no trace of the credential, and one line only. Escapes
    // written next to token characters could make up a piece again, hence the second look.
    status.Detail = Redact(text::EscapeToOneLine(Redact(std::move(status.Detail))));
    status_ = std::move(status);
    throw RpcError(status_);
}

void GrpcWebCall::PrepareHeaders() {
    http::HttpHeaders headers;
    headers.Add("content-type", "application/grpc-web");
    headers.Add("accept", "application/grpc-web");
    headers.Add("x-grpc-web", "1");
    if (const auto& credentials = channel_->Options.Credentials) {
        const auto [service, method] = Split(fullMethod_);
        const AuthInterceptorContext context{channel_->Origin + "/" + std::string(service),
                                             std::string(method)};
        Metadata added;
        try {
            for (const auto& call : credentials->CallCredentialsList()) call->Apply(context, added);
        } catch (const std::exception& error) {
            Fail(Status(StatusCode::Unavailable,
                        std::string("The call credentials could not add their metadata: ") + error.what()));
        }
        for (const auto& [key, value] : added.Entries()) {
            headers.Add(key, value);
            if (value.empty()) continue;
            // "Bearer <token>": the credential is what follows the scheme's name, which is no secret.
            const auto blank = value.find(' ');
            const bool schemed = blank != std::string::npos && blank > 0 && blank + 1 < value.size() &&
                                 std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(blank),
                                             [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
            secrets_.push_back(schemed ? value.substr(blank + 1) : value);
        }
    }
    for (const auto& [key, value] : options_.Headers.Entries()) headers.Add(key, value);
    headers_ = std::move(headers);
}

void GrpcWebCall::StartAttempt() {
    if (!headers_) PrepareHeaders();
    // Counted before the handler is called, so an attempt that cannot even start uses up one of
    // the allowed ones.
    ++attempts_;
    exchangeComplete_ = false;
    http::HttpRequest request;
    request.Method = "POST";
    request.Uri = channel_->Origin + fullMethod_;
    request.Headers = *headers_;
    if (streamed_) {
        request.BodyKind = http::HttpBodyKind::Streamed;
    } else {
        request.BodyKind = http::HttpBodyKind::Buffered;
        // The body is copied while a retry may need it again; an overflowed one has a single
        // attempt and can be moved out.
        request.Content = overflowed_ ? std::move(sent_.front()) : sent_.front();
    }
    try {
        exchange_ = channel_->Options.HttpHandler->Start(std::move(request), options_.CancellationToken);
    } catch (const http::HttpRequestError& error) {
        throw AttemptFailed{wire::StatusForTransportError(error)};
    }
    if (!streamed_) {
        // A buffered body travels with the request, so nothing is left to complete and Drop has no
        // need to abort.
        exchangeComplete_ = true;
        return;
    }
    // On a first attempt this sends at most the frame just kept by Write; on a retry it repeats
    // the whole stream so far. When Send returns false, the answer has been read and the call has
    // ended.
    for (const auto& frame : sent_)
        if (!Send(frame)) return;
    if (completed_) CompleteRequest();
}

bool GrpcWebCall::Send(std::string_view frame) {
    bool taken = false;
    try {
        taken = exchange_->Write(frame);
    } catch (const http::HttpRequestError& error) {
        throw AttemptFailed{wire::StatusForTransportError(error)};
    }
    if (taken) return true;
    // A frame that was not taken means the answer has to be read now: ReadAnswer either ends the
    // call with OK or throws, so false tells the caller that the call is over.
    ReadAnswer();
    return false;
}

void GrpcWebCall::CompleteRequest() {
    bool taken = false;
    try {
        taken = exchange_->Complete();
    } catch (const http::HttpRequestError& error) {
        throw AttemptFailed{wire::StatusForTransportError(error)};
    }
    // Stays false when the completion was not taken, so that Drop aborts the exchange.
    exchangeComplete_ = taken;
    if (!taken) ReadAnswer();
}

void GrpcWebCall::ReadAnswer() {
    const http::HttpResponseHead* head = nullptr;
    try {
        head = &exchange_->ReadHead();
    } catch (const http::HttpRequestError& error) {
        throw AttemptFailed(wire::StatusForTransportError(error));
    }
    if (head->StatusCode != 200) {
        auto status = wire::StatusFromHeaders(head->Headers);
        if (!status || status->Ok())
            status =
                Status(wire::StatusCodeForHttpStatus(head->StatusCode),
                       "Bad gRPC-Web response: HTTP status code " + std::to_string(head->StatusCode) + ".");
        throw AttemptFailed(std::move(*status));
    }
    if (auto status = wire::StatusFromHeaders(head->Headers)) {
        // Trailers-only: the whole answer is in the headers.
        if (status->Ok())
            throw AttemptFailed(
                Status(StatusCode::Internal, "The server answered OK without a response message."));
        throw AttemptFailed(std::move(*status));
    }
    committed_ = true;
    const auto contentType = head->Headers.Get("content-type");
    if (!contentType)
        throw AttemptFailed(Status(StatusCode::Internal, "Bad gRPC-Web response: no content type."));
    if (!IsGrpcWebContentType(*contentType))
        throw AttemptFailed(Status(StatusCode::Internal, "Bad gRPC-Web response: content type '" +
                                                             std::string(*contentType) + "'."));

    wire::FrameDecoder decoder(channel_->Options.MaxReceiveMessageSize);
    std::vector<wire::Frame> frames;
    std::optional<ReceivedPayload> message;
    std::optional<Status> trailerStatus;
    for (;;) {
        std::size_t got = 0;
        try {
            const auto space = decoder.ReadSpace();
            if (trailerStatus) {
                // The call is done with its trailer frame: what may follow (the HTTP trailers, the
                // end of the stream) is waited for briefly, and a stream that never ends is dropped.
                const auto more = exchange_->ReadBodyWithin(space.data(), space.size(), kAfterTrailers);
                if (!more) break;
                got = *more;
            } else {
                got = exchange_->ReadBody(space.data(), space.size());
            }
        } catch (const http::HttpRequestError& error) {
            // A server that answered before the request was complete and then closed or reset:
            // its trailers are the answer, not the transport error that followed them. A broken
            // answer stays broken.
            if (trailerStatus && error.Kind() != http::HttpErrorKind::Protocol) break;
            throw AttemptFailed(wire::StatusForTransportError(error));
        }
        if (got == 0) break;
        if (trailerStatus)
            throw AttemptFailed(Status(StatusCode::Internal, "The response went on after its trailers."));
        try {
            decoder.Received(got, frames);
        } catch (const RpcError& error) {
            throw AttemptFailed(error.GetStatus());
        }
        for (auto& frame : frames) {
            if (trailerStatus)
                throw AttemptFailed(Status(StatusCode::Internal, "The response went on after its trailers."));
            if (frame.IsTrailer()) {
                const auto block = wire::ParseTrailerBlock(frame.Payload.ToString());
                if (!block) throw AttemptFailed(Status(StatusCode::Internal, "Malformed response trailers."));
                trailerStatus = wire::StatusFromHeaders(*block);
                if (!trailerStatus)
                    throw AttemptFailed(
                        Status(StatusCode::Internal, "The response trailers hold no grpc-status."));
            } else if (message) {
                throw AttemptFailed(
                    Status(StatusCode::Internal, "The server sent more than one response message."));
            } else {
                message = std::move(frame.Payload);
            }
        }
        frames.clear();
    }
    // One call, one status: a second one in the transport's own trailers makes the answer
    // ambiguous, whichever of the two says OK.
    if (trailerStatus && wire::HasStatus(head->Trailers))
        throw AttemptFailed(
            Status(StatusCode::Internal,
                   "The answer holds a status in its trailer frame and another in the HTTP trailers."));
    if (!trailerStatus)
        throw AttemptFailed(Status(StatusCode::Internal, decoder.Idle()
                                                             ? "The response ended without trailers."
                                                             : "The response ended inside a frame."));
    if (!trailerStatus->Ok()) throw AttemptFailed(std::move(*trailerStatus));
    if (!message)
        throw AttemptFailed(
            Status(StatusCode::Internal, "The server answered OK without a response message."));
    EndOk(std::move(*message));
}

void GrpcWebCall::EndOk(ReceivedPayload response) {
    ended_ = true;
    status_ = Status();
    response_ = std::move(response);
    Drop();
}

// A server may echo the credential in any letter case, percent-encoded or in pieces.
std::string GrpcWebCall::Redact(std::string text) const {
    return secrets_.empty() ? text : text::RedactSecrets(text, secrets_);
}

// May be called repeatedly, as Drive, Fail and the destructor can each do so for the same attempt.
// An unfinished request is aborted, never just released, so the server cannot take it for a
// complete stream.
void GrpcWebCall::Drop() noexcept {
    if (!exchange_) return;
    if (!exchangeComplete_) exchange_->Abort();
    exchange_.reset();
}

}  // namespace kelvane::grpcweb
