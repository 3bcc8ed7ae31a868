#pragma once

#include <google/protobuf/message_lite.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "platform/grpcweb/Marshaller.h"

namespace kelvane::grpcweb {

// Parse failure of a protobuf payload (malformed bytes, nesting deeper than 100, an end-group tag
// where the message should end).
class MessageParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The marshaller of a generated message type: sized first and written in place; parsed from the
// payload with the library's limits (nesting 100) and required to end at the payload's end.
template <class T>
Marshaller<T> ProtobufMarshaller() {
    static_assert(std::is_base_of_v<google::protobuf::MessageLite, T>);
    return Marshaller<T>{
        [](const T& message, SerializationContext& context) {
            const auto size = message.ByteSizeLong();
            const auto buffer = context.GetBuffer(size);
            message.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(buffer.data()));
        },
        [](std::string_view payload) {
            T message;
            if (payload.size() > static_cast<std::size_t>(INT_MAX) ||
                !message.ParseFromArray(payload.data(), static_cast<int>(payload.size())))
                throw MessageParseError("Failed to parse a " + message.GetTypeName() + " message.");
            return message;
        },
    };
}

}  // namespace kelvane::grpcweb
