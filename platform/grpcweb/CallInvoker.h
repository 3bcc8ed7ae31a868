#pragma once

// Calls over a gRPC-Web channel, for service stubs.
//
//   const grpcweb::Method<ExistsRequest, ExistsResponse> exists(
//       grpcweb::MethodType::Unary, "pkg.Service", "Exists",
//       grpcweb::ProtobufMarshaller<ExistsRequest>(), grpcweb::ProtobufMarshaller<ExistsResponse>());
//   ExistsResponse reply = grpcweb::BlockingUnaryCall(invoker, exists, request, options);
//
//   auto upload = grpcweb::StartClientStreamingCall(invoker, uploadMethod, options);  // no I/O yet
//   upload.Write(first);   // returns once the transport has taken the message
//   upload.Write(second);
//   upload.Complete();     // ends the request stream
//   UploadResponse reply = upload.GetResponse();
//
// The invoker comes from GrpcChannel::CreateCallInvoker(). A failed call raises RpcError with its
// status; an UNAVAILABLE attempt is retried inside the channel as its retry policy allows, so the
// caller sees only the last status. Dropping a streaming call before Complete() aborts the request:
// the server never sees a complete stream. Calls carry no deadline. One call is used by one thread.
// A streaming call keeps a pointer to its Method: make methods once (static) and share them.

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "platform/grpcweb/Marshaller.h"
#include "platform/grpcweb/Metadata.h"
#include "platform/grpcweb/Status.h"

namespace kelvane::grpcweb {

// Per-call options: extra metadata and a cancellation token. The channel adds the credentials'
// metadata itself.
struct CallOptions {
    Metadata Headers;
    std::stop_token CancellationToken;
};

// A client-streaming call at the level of payloads. Opened without I/O; each Write returns once
// the transport has taken the message; Complete ends the request stream; ReadResponse waits for
// the single response. Destroying it before Complete aborts the request.
class ClientStreamingCall {
  public:
    virtual ~ClientStreamingCall() = default;

    // Raises RpcError when the call has ended with a status other than OK, and a plain
    // std::runtime_error when the server already answered OK before the stream was complete.
    virtual void Write(const PayloadWriter& message) = 0;
    void Write(std::string_view payload) {
        Write(PayloadWriter([payload](SerializationContext& context) { context.Write(payload); }));
    }
    // Ends the request stream. Raises RpcError.
    virtual void Complete() = 0;
    // The response payload, once the request stream is complete. Raises RpcError.
    virtual ReceivedPayload ReadResponse() = 0;
    // How the call ended; OK until it ends.
    virtual const Status& GetStatus() const = 0;
};

// Issues calls by full method path ("/" + service + "/" + method).
class CallInvoker {
  public:
    virtual ~CallInvoker() = default;

    // One request payload out, the response payload back. Raises RpcError.
    virtual ReceivedPayload UnaryCall(std::string_view fullMethod, const PayloadWriter& request,
                                      const CallOptions& options) = 0;
    ReceivedPayload UnaryCall(std::string_view fullMethod, std::string_view request,
                              const CallOptions& options) {
        return UnaryCall(fullMethod,
                         PayloadWriter([request](SerializationContext& context) { context.Write(request); }),
                         options);
    }
    // Opens a client-streaming call; no I/O happens until its first Write or Complete.
    virtual std::unique_ptr<ClientStreamingCall> StartClientStreamingCall(std::string_view fullMethod,
                                                                          const CallOptions& options) = 0;
};

namespace detail {

template <class T>
PayloadWriter WriterFor(const Marshaller<T>& marshaller, const T& message) {
    return
        [&marshaller, &message](SerializationContext& context) { marshaller.Serializer(message, context); };
}

template <class T>
T Deserialize(const Marshaller<T>& marshaller, const ReceivedPayload& payload) {
    try {
        return marshaller.Deserializer(payload);
    } catch (const std::exception& error) {
        throw RpcError(Status(StatusCode::Internal,
                              std::string("Failed to deserialize response message: ") + error.what()));
    }
}

}  // namespace detail

template <class TRequest, class TResponse>
TResponse BlockingUnaryCall(CallInvoker& invoker, const Method<TRequest, TResponse>& method,
                            const TRequest& request, const CallOptions& options = {}) {
    const auto payload =
        invoker.UnaryCall(method.FullName(), detail::WriterFor(method.RequestMarshaller(), request), options);
    return detail::Deserialize(method.ResponseMarshaller(), payload);
}

// A typed client-streaming call; movable, released by its user.
template <class TRequest, class TResponse>
class AsyncClientStreamingCall {
  public:
    AsyncClientStreamingCall(std::unique_ptr<ClientStreamingCall> call,
                             const Method<TRequest, TResponse>& method)
        : call_(std::move(call)), method_(&method) {}

    // Returns once the transport has taken the message, so the next one can be built after it.
    void Write(const TRequest& message) {
        call_->Write(detail::WriterFor(method_->RequestMarshaller(), message));
    }
    void Complete() { call_->Complete(); }
    TResponse GetResponse() {
        return detail::Deserialize(method_->ResponseMarshaller(), call_->ReadResponse());
    }
    const Status& GetStatus() const { return call_->GetStatus(); }

  private:
    std::unique_ptr<ClientStreamingCall> call_;
    const Method<TRequest, TResponse>* method_;
};

template <class TRequest, class TResponse>
AsyncClientStreamingCall<TRequest, TResponse> StartClientStreamingCall(
    CallInvoker& invoker, const Method<TRequest, TResponse>& method, const CallOptions& options = {}) {
    return AsyncClientStreamingCall<TRequest, TResponse>(
        invoker.StartClientStreamingCall(method.FullName(), options), method);
}

}  // namespace kelvane::grpcweb
