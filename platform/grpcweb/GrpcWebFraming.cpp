#include "platform/grpcweb/GrpcWebFraming.h"

#include <algorithm>
#include <climits>

#include "platform/http/HttpSyntax.h"
#include "platform/text/Ascii.h"
#include "platform/text/PercentEncoding.h"

namespace kelvane::grpcweb::wire {

namespace {

// Takes digits only, so a sign or an inner blank gives nullopt. Ten characters are enough for
// INT_MAX and keep value well inside long long; 2147483648 passes the loop and is refused after
// it.
std::optional<int> ParseStatusNumber(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

// Only the plain kinds are defined without agreed compression; a reader that ignored the other
// bits would take a frame the server meant as something else.
void CheckFlags(std::uint8_t flags) {
    if (flags == 0 || flags == kTrailerFlag) return;
    const bool trailer = (flags & kTrailerFlag) != 0;
    if (flags == kCompressedFlag || flags == (kTrailerFlag | kCompressedFlag))
        throw RpcError(
            Status(StatusCode::Internal, std::string("The server sent ") +
                                             (trailer ? "compressed trailers" : "a compressed message") +
                                             ", but no compression was agreed."));
    static const char* hex = "0123456789abcdef";
    throw RpcError(
        Status(StatusCode::Internal, std::string("The server sent a frame with undefined flags 0x") +
                                         hex[flags >> 4] + hex[flags & 15] + "."));
}

std::size_t CountStatuses(const http::HttpHeaders& headers) {
    return static_cast<std::size_t>(
        std::count_if(headers.Entries().begin(), headers.Entries().end(),
                      [](const auto& field) { return text::EqualsIgnoreCase(field.first, "grpc-status"); }));
}

}  // namespace

void WriteFrameHeader(char* out, std::uint8_t flags, std::uint32_t length) {
    out[0] = static_cast<char>(flags);
    // Shifts give big-endian order on any host: a length of 258 is written as 0, 0, 1, 2. The
    // caller provides room for all five bytes.
    out[1] = static_cast<char>((length >> 24) & 0xff);
    out[2] = static_cast<char>((length >> 16) & 0xff);
    out[3] = static_cast<char>((length >> 8) & 0xff);
    out[4] = static_cast<char>(length & 0xff);
}

std::span<char> FrameDecoder::ReadSpace() {
    if (!buffer_ || used_ == kBufferSize) {
        buffer_ = std::make_shared<char[]>(kBufferSize);
        used_ = 0;
    }
    return {buffer_.get() + used_, kBufferSize - used_};
}

void FrameDecoder::Received(std::size_t count, std::vector<Frame>& frames) {
    std::string_view bytes(buffer_.get() + used_, count);
    used_ += count;
    while (!bytes.empty()) {
        if (!inPayload_) {
            const auto take = std::min(kFrameHeaderSize - headerHave_, bytes.size());
            std::copy_n(bytes.data(), take, header_ + headerHave_);
            headerHave_ += take;
            bytes.remove_prefix(take);
            if (headerHave_ < kFrameHeaderSize) return;
            const auto byte = [&](int i) {
                return static_cast<std::uint32_t>(static_cast<unsigned char>(header_[i]));
            };
            need_ = (byte(1) << 24) | (byte(2) << 16) | (byte(3) << 8) | byte(4);
            CheckFlags(static_cast<std::uint8_t>(header_[0]));
            const bool trailer = (static_cast<std::uint8_t>(header_[0]) & kTrailerFlag) != 0;
            const auto limit = trailer ? kMaxTrailerSize : maxPayload_;
            if (need_ > limit)
                throw RpcError(Status(StatusCode::ResourceExhausted,
                                      std::string(trailer ? "Received trailers" : "Received message") +
                                          " larger than max (" + std::to_string(need_) + " vs. " +
                                          std::to_string(limit) + ")."));
            current_ = Frame{static_cast<std::uint8_t>(header_[0]), {}};
            headerHave_ = 0;
            inPayload_ = true;
        }
        const auto take = std::min(need_ - current_.Payload.Size(), bytes.size());
        current_.Payload.Append(buffer_, bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (current_.Payload.Size() == need_) {
            frames.push_back(std::move(current_));
            current_ = Frame{};
            inPayload_ = false;
        }
    }
}

std::optional<http::HttpHeaders> ParseTrailerBlock(std::string_view block) {
    http::HttpHeaders headers;
    while (!block.empty()) {
        const auto end = block.find('\n');
        auto line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (text::TrimAscii(line).empty()) continue;
        if (http::FieldLineFault(line)) return std::nullopt;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const auto name = text::TrimAscii(line.substr(0, colon));
        if (name.empty()) return std::nullopt;
        headers.Add(text::ToLowerAscii(name), std::string(text::TrimAscii(line.substr(colon + 1))));
    }
    return headers;
}

bool HasStatus(const http::HttpHeaders& headers) {
    return CountStatuses(headers) > 0;
}

std::optional<Status> StatusFromHeaders(const http::HttpHeaders& headers) {
    const auto code = headers.Get("grpc-status");
    if (!code) return std::nullopt;
    if (CountStatuses(headers) > 1)
        return Status(StatusCode::Internal, "The answer holds more than one grpc-status.");
    const auto number = ParseStatusNumber(text::TrimAscii(*code));
    if (!number) return Status(StatusCode::Internal, "Malformed grpc-status '" + std::string(*code) + "'.");
    const auto message = headers.Get("grpc-message");
    return Status(static_cast<StatusCode>(*number), message ? text::PercentDecode(*message) : std::string());
}

StatusCode StatusCodeForHttpStatus(int httpStatus) {
    switch (httpStatus) {
        case 401:
            return StatusCode::Unauthenticated;
        case 403:
            return StatusCode::PermissionDenied;
        case 404:
            return StatusCode::Unimplemented;
        case 429:
        case 502:
        case 503:
        case 504:
            return StatusCode::Unavailable;
        default:
            return StatusCode::Unknown;
    }
}

Status StatusForTransportError(const http::HttpRequestError& error) {
    switch (error.Kind()) {
        case http::HttpErrorKind::Canceled:
            return Status(StatusCode::Cancelled, "Call canceled by the client.");
        case http::HttpErrorKind::Protocol:
            return Status(StatusCode::Internal, std::string("The server broke HTTP: ") + error.what());
        default:
            return Status(StatusCode::Unavailable,
                          std::string("Error talking to the server: ") + error.what());
    }
}

}  // namespace kelvane::grpcweb::wire
