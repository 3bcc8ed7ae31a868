#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/grpcweb/Marshaller.h"
#include "platform/grpcweb/Status.h"
#include "platform/http/HttpHandler.h"

// The gRPC-Web wire: frames of one flag byte, a 4-byte big-endian length and the payload; the
// trailer frame (flag 0x80) holds an HTTP/1-style header block with the call's status.
namespace kelvane::grpcweb::wire {

inline constexpr std::size_t kFrameHeaderSize = 5;
inline constexpr std::uint8_t kTrailerFlag = 0x80;
inline constexpr std::uint8_t kCompressedFlag = 0x01;
inline constexpr std::size_t kMaxTrailerSize = 64 * 1024;

void WriteFrameHeader(char* out, std::uint8_t flags, std::uint32_t length);

struct Frame {
    std::uint8_t Flags = 0;
    ReceivedPayload Payload;  // in place in the buffers it was read into
    bool IsTrailer() const { return (Flags & kTrailerFlag) != 0; }
};

// Splits a response body into frames as its bytes arrive, in reads of any size. The bytes are read
// straight into the decoder's buffers, and a frame's payload is the run of them it covers: nothing
// is copied or joined. A buffer is filled by successive reads before the next one is made, so a
// payload takes at most one buffer more than its own size, however small the reads.
class FrameDecoder {
  public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    explicit FrameDecoder(std::size_t maxPayload) : maxPayload_(maxPayload) {}
    // Where the next read goes: the free end of the current buffer, never empty.
    std::span<char> ReadSpace();
    // Decodes the first `count` bytes of the read space and appends the frames they complete.
    // Raises RpcError: RESOURCE_EXHAUSTED for a message frame longer than the limit, or a trailer
    // frame longer than kMaxTrailerSize; INTERNAL, as soon as its header is in, for a frame whose
    // flags are neither a plain message's (0) nor a plain trailer's (kTrailerFlag).
    void Received(std::size_t count, std::vector<Frame>& frames);
    // True between frames: no header or payload bytes are pending.
    bool Idle() const { return headerHave_ == 0 && !inPayload_; }

  private:
    std::size_t maxPayload_;
    std::shared_ptr<char[]> buffer_;
    std::size_t used_ = 0;  // of buffer_
    char header_[kFrameHeaderSize] = {};
    std::size_t headerHave_ = 0;
    bool inPayload_ = false;
    std::size_t need_ = 0;
    Frame current_;
};

// The header block of a trailer frame, lines ended by CRLF or LF. No headers when a line is not
// "name: value", continues the one before (folded), or holds a CR or NUL of its own: such a
// character could hide a field from one reader and show it to another.
std::optional<http::HttpHeaders> ParseTrailerBlock(std::string_view block);

// The status that grpc-status and grpc-message give; none when there is no grpc-status. A
// grpc-status that is not a decimal number, or more than one grpc-status, gives INTERNAL.
std::optional<Status> StatusFromHeaders(const http::HttpHeaders& headers);

// True when the fields hold a grpc-status at all, well formed or not.
bool HasStatus(const http::HttpHeaders& headers);

// The status of an answer that is not HTTP 200 and carries no grpc-status.
StatusCode StatusCodeForHttpStatus(int httpStatus);

// The status of a transport failure below HTTP.
Status StatusForTransportError(const http::HttpRequestError& error);

}  // namespace kelvane::grpcweb::wire
