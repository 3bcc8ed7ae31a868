#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::grpcweb {

// Where one request message is encoded: its length is announced first, then the bytes are written
// straight into the call's payload buffer.
class SerializationContext {
  public:
    // The buffer for a payload of exactly `length` bytes, to be filled whole. Asked once per message.
    virtual std::span<char> GetBuffer(std::size_t length) = 0;
    // Hands over a whole payload at once, copied, in place of GetBuffer.
    void Write(std::string_view payload) {
        const auto buffer = GetBuffer(payload.size());
        std::copy(payload.begin(), payload.end(), buffer.begin());
    }

  protected:
    ~SerializationContext() = default;
};

// Encodes one request message through the context.
using PayloadWriter = std::function<void(SerializationContext&)>;

// A received payload in the pieces it arrived in, read in place from the buffers it was received
// into, which the pieces keep alive. Never joined on the way to a parser.
class ReceivedPayload {
  public:
    using Buffer = std::shared_ptr<const char[]>;

    ReceivedPayload() = default;
    // One piece holding a copy of the bytes.
    explicit ReceivedPayload(std::string_view bytes) {
        if (bytes.empty()) return;
        auto buffer = std::make_shared<char[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), buffer.get());
        const std::string_view copy(buffer.get(), bytes.size());
        Append(std::move(buffer), copy);
    }

    // Adds bytes that lie inside the buffer; they join the last piece when they follow it there.
    void Append(Buffer buffer, std::string_view bytes) {
        if (bytes.empty()) return;
        size_ += bytes.size();
        if (!pieces_.empty() && buffers_.back() == buffer &&
            pieces_.back().data() + pieces_.back().size() == bytes.data()) {
            pieces_.back() = std::string_view(pieces_.back().data(), pieces_.back().size() + bytes.size());
            return;
        }
        buffers_.push_back(std::move(buffer));
        pieces_.push_back(bytes);
    }

    const std::vector<std::string_view>& Pieces() const { return pieces_; }
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

    // The bytes as one text, for the few readers that need one (trailer blocks, tests).
    std::string ToString() const {
        std::string text;
        text.reserve(size_);
        for (const auto piece : pieces_) text.append(piece);
        return text;
    }

    friend bool operator==(const ReceivedPayload& payload, std::string_view bytes) {
        if (payload.size_ != bytes.size()) return false;
        for (const auto piece : payload.pieces_) {
            if (bytes.substr(0, piece.size()) != piece) return false;
            bytes.remove_prefix(piece.size());
        }
        return true;
    }

  private:
    std::vector<Buffer> buffers_;  // one per piece
    std::vector<std::string_view> pieces_;
    std::size_t size_ = 0;
};

// How one message type goes to and from its payload. The deserializer raises on a payload that
// does not parse; the call then fails with INTERNAL.
template <class T>
struct Marshaller {
    std::function<void(const T&, SerializationContext&)> Serializer;
    std::function<T(const ReceivedPayload& payload)> Deserializer;
};

enum class MethodType { Unary, ClientStreaming, ServerStreaming, DuplexStreaming };

// One method of a service: its kind, names, marshallers and full path "/" + service + "/" + name.
template <class TRequest, class TResponse>
class Method {
  public:
    Method(MethodType type, std::string serviceName, std::string name, Marshaller<TRequest> requestMarshaller,
           Marshaller<TResponse> responseMarshaller)
        : type_(type),
          serviceName_(std::move(serviceName)),
          name_(std::move(name)),
          fullName_("/" + serviceName_ + "/" + name_),
          requestMarshaller_(std::move(requestMarshaller)),
          responseMarshaller_(std::move(responseMarshaller)) {}

    MethodType Type() const { return type_; }
    const std::string& ServiceName() const { return serviceName_; }
    const std::string& Name() const { return name_; }
    const std::string& FullName() const { return fullName_; }
    const Marshaller<TRequest>& RequestMarshaller() const { return requestMarshaller_; }
    const Marshaller<TResponse>& ResponseMarshaller() const { return responseMarshaller_; }

  private:
    MethodType type_;
    std::string serviceName_;
    std::string name_;
    std::string fullName_;
    Marshaller<TRequest> requestMarshaller_;
    Marshaller<TResponse> responseMarshaller_;
};

}  // namespace kelvane::grpcweb
