#pragma once

#include <string>
#include <string_view>

#include "platform/grpcweb/Marshaller.h"
#include "platform/grpcweb/ProtobufMarshaller.h"

namespace kelvane::appservices {

// A method descriptor of a generated-message service: each message sized and written in place,
// parsed with the library's limits.
template <class TRequest, class TResponse>
grpcweb::Method<TRequest, TResponse> StubMethod(grpcweb::MethodType type, std::string_view service,
                                                std::string_view name) {
    return grpcweb::Method<TRequest, TResponse>(type, std::string(service), std::string(name),
                                                grpcweb::ProtobufMarshaller<TRequest>(),
                                                grpcweb::ProtobufMarshaller<TResponse>());
}

}  // namespace kelvane::appservices
