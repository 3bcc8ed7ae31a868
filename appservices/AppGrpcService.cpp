/*
 * Implements an RPC service's descriptor table and the blocking client that uses it. Each client
 * method takes one request, picks its descriptor from the table that Methods() returns, and hands
 * both with the caller's options to BlockingUnaryCall, which gives back the typed response. The
 * table is shared and read-only; a client's only state is its call invoker. A new RPC therefore
 * needs a table row and a forwarding method, both agreeing with the header.
 */
#include "appservices/AppGrpcService.h"

#include <utility>

#include "appservices/StubMethod.h"

namespace kelvane::appservices {

using namespace vorn::app;
using grpcweb::BlockingUnaryCall;
using grpcweb::CallOptions;

namespace {

// Fixes the call type and the service name, so a table row holds only what differs. The message
// types must be written out at each use, since no argument lets them be deduced.
template <class TRequest, class TResponse>
grpcweb::Method<TRequest, TResponse> Unary(std::string_view name) {
    // For "Get" this gives service "vorn.app.AppGrpcService" and method "Get"; StubMethod copies
    // both views into strings.
    return StubMethod<TRequest, TResponse>(grpcweb::MethodType::Unary, AppGrpcService::ServiceName, name);
}

}  // namespace

const AppGrpcService::MethodSet& AppGrpcService::Methods() {
    // Rows fill MethodSet by position, so they must keep its declaration order. Initialization of
    // a local static is thread-safe, so clients on several threads may race to the first call.
    static const MethodSet methods{
        Unary<AppGetRequest, AppGetResponse>("Get"),
        Unary<AppGetDevTokenRequest, AppGetDevTokenResponse>("GetDevToken"),
        Unary<AppNameExistsRequest, AppNameExistsResponse>("NameExists"),
        Unary<AppExistsRequest, AppExistsResponse>("Exists"),
        Unary<AppCreateRequest, AppCreateResponse>("Create"),
        Unary<AppEditRequest, AppEditResponse>("Edit"),
        Unary<AppDeleteRequest, AppDeleteResponse>("Delete"),
        Unary<AppListRequest, AppListResponse>("List"),
        Unary<AppSetStatusRequest, AppSetStatusResponse>("SetStatus"),
        Unary<AppGenerateTokenRequest, AppGenerateTokenResponse>("GenerateToken"),
        Unary<AppListStatusTimelineRequest, AppListStatusTimelineResponse>("ListStatusTimeline"),
    };
    return methods;
}

AppGrpcService::AppGrpcServiceClient::AppGrpcServiceClient(grpcweb::GrpcChannel& channel)
    : invoker_(channel.CreateCallInvoker()) {}

// The invoker must not be null, as each call dereferences it without a check.
AppGrpcService::AppGrpcServiceClient::AppGrpcServiceClient(std::shared_ptr<grpcweb::CallInvoker> invoker)
    : invoker_(std::move(invoker)) {}

// Methods() needs no qualification here because the client is nested in AppGrpcService. The
// descriptor passed on determines which remote method runs, so it must be the one named like the
// function; the other calls follow the same pattern.
AppGetResponse AppGrpcServiceClient::Get(const AppGetRequest& request, const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().Get, request, options);
}

AppGetDevTokenResponse AppGrpcServiceClient::GetDevToken(const AppGetDevTokenRequest& request,
                                                         const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().GetDevToken, request, options);
}

AppNameExistsResponse AppGrpcServiceClient::NameExists(const AppNameExistsRequest& request,
                                                       const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().NameExists, request, options);
}

AppExistsResponse AppGrpcServiceClient::Exists(const AppExistsRequest& request, const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().Exists, request, options);
}

AppCreateResponse AppGrpcServiceClient::Create(const AppCreateRequest& request, const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().Create, request, options);
}

AppEditResponse AppGrpcServiceClient::Edit(const AppEditRequest& request, const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().Edit, request, options);
}

AppDeleteResponse AppGrpcServiceClient::Delete(const AppDeleteRequest& request, const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().Delete, request, options);
}

AppListResponse AppGrpcServiceClient::List(const AppListRequest& request, const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().List, request, options);
}

AppSetStatusResponse AppGrpcServiceClient::SetStatus(const AppSetStatusRequest& request,
                                                     const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().SetStatus, request, options);
}

AppGenerateTokenResponse AppGrpcServiceClient::GenerateToken(const AppGenerateTokenRequest& request,
                                                             const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().GenerateToken, request, options);
}

AppListStatusTimelineResponse AppGrpcServiceClient::ListStatusTimeline(
    const AppListStatusTimelineRequest& request, const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().ListStatusTimeline, request, options);
}

}  // namespace kelvane::appservices
