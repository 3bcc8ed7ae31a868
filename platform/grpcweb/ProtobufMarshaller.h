#pragma once

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/grpcweb/Marshaller.h"

namespace kelvane::grpcweb {

// Parse failure of a protobuf payload (malformed bytes, nesting deeper than 100, an end-group tag
// where the message should end).
class MessageParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The pieces of a received payload as the parser's input, each handed out where it lies.
class PayloadInputStream final : public google::protobuf::io::ZeroCopyInputStream {
  public:
    explicit PayloadInputStream(const ReceivedPayload& payload) : pieces_(payload.Pieces()) {}

    bool Next(const void** data, int* size) override {
        while (piece_ < pieces_.size() && offset_ == pieces_[piece_].size()) {
            ++piece_;
            offset_ = 0;
        }
        if (piece_ == pieces_.size()) return false;
        const auto take = std::min<std::size_t>(pieces_[piece_].size() - offset_, INT_MAX);
        *data = pieces_[piece_].data() + offset_;
        *size = static_cast<int>(take);
        offset_ += take;
        count_ += static_cast<std::int64_t>(take);
        return true;
    }
    // Only the bytes of the last Next, as the interface requires.
    void BackUp(int count) override {
        offset_ -= static_cast<std::size_t>(count);
        count_ -= count;
    }
    bool Skip(int count) override {
        auto left = static_cast<std::size_t>(count);
        while (left > 0) {
            if (piece_ == pieces_.size()) return false;
            const auto take = std::min(left, pieces_[piece_].size() - offset_);
            offset_ += take;
            count_ += static_cast<std::int64_t>(take);
            left -= take;
            if (offset_ == pieces_[piece_].size()) {
                ++piece_;
                offset_ = 0;
            }
        }
        return true;
    }
    std::int64_t ByteCount() const override { return count_; }

  private:
    const std::vector<std::string_view>& pieces_;
    std::size_t piece_ = 0;
    std::size_t offset_ = 0;
    std::int64_t count_ = 0;
};

// The marshaller of a generated message type: sized first and written in place; parsed over the
// payload's pieces in place with the library's limits (nesting 100) and required to end at the
// payload's end.
template <class T>
Marshaller<T> ProtobufMarshaller() {
    static_assert(std::is_base_of_v<google::protobuf::MessageLite, T>);
    return Marshaller<T>{
        [](const T& message, SerializationContext& context) {
            const auto size = message.ByteSizeLong();
            const auto buffer = context.GetBuffer(size);
            message.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(buffer.data()));
        },
        [](const ReceivedPayload& payload) {
            T message;
            PayloadInputStream input(payload);
            if (payload.Size() > static_cast<std::size_t>(INT_MAX) ||
                !message.ParseFromZeroCopyStream(&input))
                throw MessageParseError("Failed to parse a " + message.GetTypeName() + " message.");
            return message;
        },
    };
}

}  // namespace kelvane::grpcweb
