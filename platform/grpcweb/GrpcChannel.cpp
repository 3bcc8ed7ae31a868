#include "platform/grpcweb/GrpcChannel.h"

#include <atomic>
#include <stdexcept>

#include "platform/apphost/Errors.h"
#include "platform/grpcweb/GrpcWebCall.h"

namespace kelvane::grpcweb {

namespace {

class GrpcWebCallInvoker final : public CallInvoker {
  public:
    explicit GrpcWebCallInvoker(std::shared_ptr<const GrpcChannel::State> state) : state_(std::move(state)) {}

    ReceivedPayload UnaryCall(std::string_view fullMethod, const PayloadWriter& request,
                              const CallOptions& options) override {
        CheckOpen();
        GrpcWebCall call(state_, std::string(fullMethod), options, false);
        return call.RunUnary(request);
    }

    std::unique_ptr<ClientStreamingCall> StartClientStreamingCall(std::string_view fullMethod,
                                                                  const CallOptions& options) override {
        CheckOpen();
        return std::make_unique<GrpcWebCall>(state_, std::string(fullMethod), options, true);
    }

  private:
    // Read only when a call is made; a streaming call obtained before the shutdown can still
    // write, complete and read its response.
    void CheckOpen() const {
        if (state_->ShutDown.load()) throw apphost::ObjectDisposedError("GrpcChannel");
    }
    std::shared_ptr<const GrpcChannel::State> state_;
};

}  // namespace

std::shared_ptr<GrpcChannel> GrpcChannel::ForAddress(std::string_view address, GrpcChannelOptions options) {
    if (!options.HttpHandler) throw std::invalid_argument("A gRPC channel needs an HTTP handler.");
    http::UriError error{};
    auto parsed = ChannelAddress::Parse(address, &error);
    if (!parsed)
        throw std::invalid_argument("The address '" + std::string(address) + "' is not a valid absolute URI (" +
                                    std::string(http::Describe(error)) + ").");
    if (parsed->Scheme != "https" && parsed->Scheme != "http")
        throw std::invalid_argument("The address '" + std::string(address) +
                                    "' has the unsupported scheme '" + parsed->Scheme + "': use https.");
    if (options.Credentials) {
        if (options.Credentials->IsSecure() && parsed->Scheme == "http")
            throw std::invalid_argument(
                "The address '" + std::string(address) +
                "' uses plain http, which cannot carry secure credentials: use https.");
        if (!options.Credentials->IsSecure() && parsed->Scheme == "https")
            throw std::invalid_argument("The address '" + std::string(address) +
                                        "' uses https, but the channel credentials are insecure.");
    }
    auto state = std::make_shared<State>();
    state->Address = std::move(*parsed);
    state->Origin = state->Address.Origin();
    state->Options = std::move(options);
    return std::shared_ptr<GrpcChannel>(new GrpcChannel(std::move(state)));
}

GrpcChannel::GrpcChannel(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Invokers may outlive the channel, so its end has to refuse their new calls too.
GrpcChannel::~GrpcChannel() {
    ShutdownAsync();
}

const ChannelAddress& GrpcChannel::Address() const {
    return state_->Address;
}

std::shared_ptr<CallInvoker> GrpcChannel::CreateCallInvoker() {
    return std::make_shared<GrpcWebCallInvoker>(state_);
}

// Sets the flag and returns without waiting for running calls; calling it again changes nothing.
void GrpcChannel::ShutdownAsync() {
    state_->ShutDown.store(true);
}

}  // namespace kelvane::grpcweb
