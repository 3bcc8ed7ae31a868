#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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

// How one message type goes to and from its payload. The deserializer raises on a payload that
// does not parse; the call then fails with INTERNAL.
template <class T>
struct Marshaller {
    std::function<void(const T&, SerializationContext&)> Serializer;
    std::function<T(std::string_view payload)> Deserializer;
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
