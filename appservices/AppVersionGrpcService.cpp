/*
 * Connects typed client calls to an RPC service in two ways. For a unary call the method passes
 * its request and the matching descriptor to BlockingUnaryCall and returns the response; Upload
 * takes only options and returns a call object to which the caller writes the requests. Both kinds
 * take their descriptors from one static table and go through the client's invoker, so the call
 * type in the table must agree with the function that starts the call.
 */
#include "appservices/AppVersionGrpcService.h"

#include <utility>

#include "appservices/StubMethod.h"

namespace kelvane::appservices {

using namespace vorn::app;
using grpcweb::BlockingUnaryCall;
using grpcweb::CallOptions;
using grpcweb::MethodType;

namespace {

// The call type is a parameter because the table mixes unary and client-streaming methods; the
// service name is the same for all rows.
template <class TRequest, class TResponse>
grpcweb::Method<TRequest, TResponse> Make(MethodType type, std::string_view name) {
    return StubMethod<TRequest, TResponse>(type, AppVersionGrpcService::ServiceName, name);
}

}  // namespace

const AppVersionGrpcService::MethodSet& AppVersionGrpcService::Methods() {
    // Rows are matched to MethodSet's members by position: Upload is fourth in both. Its
    // ClientStreaming type goes with StartClientStreamingCall below, so changing one requires
    // changing the other.
    static const MethodSet methods{
        Make<AppVersionGetRequest, AppVersionGetResponse>(MethodType::Unary, "Get"),
        Make<AppVersionEditRequest, AppVersionEditResponse>(MethodType::Unary, "Edit"),
        Make<AppVersionListRequest, AppVersionListResponse>(MethodType::Unary, "List"),
        Make<AppVersionUploadRequest, AppVersionUploadResponse>(MethodType::ClientStreaming, "Upload"),
        Make<AppVersionDeleteRequest, AppVersionDeleteResponse>(MethodType::Unary, "Delete"),
        Make<AppVersionSetStatusRequest, AppVersionSetStatusResponse>(MethodType::Unary, "SetStatus"),
        Make<AppVersionListStatusTimelineRequest, AppVersionListStatusTimelineResponse>(MethodType::Unary,
                                                                                        "ListStatusTimeline"),
    };
    return methods;
}

AppVersionGrpcServiceClient::AppVersionGrpcServiceClient(grpcweb::GrpcChannel& channel)
    : invoker_(channel.CreateCallInvoker()) {}

// The caller must pass a non-null invoker, since the calls dereference it.
AppVersionGrpcServiceClient::AppVersionGrpcServiceClient(std::shared_ptr<grpcweb::CallInvoker> invoker)
    : invoker_(std::move(invoker)) {}

AppVersionGetResponse AppVersionGrpcServiceClient::Get(const AppVersionGetRequest& request,
                                                       const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().Get, request, options);
}

AppVersionEditResponse AppVersionGrpcServiceClient::Edit(const AppVersionEditRequest& request,
                                                         const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().Edit, request, options);
}

AppVersionListResponse AppVersionGrpcServiceClient::List(const AppVersionListRequest& request,
                                                         const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().List, request, options);
}

// Has no request parameter, because the messages are written to the returned object after this
// function has returned. The caller owns that object and finishes the upload through it.
AppVersionGrpcService::UploadCall AppVersionGrpcServiceClient::Upload(const CallOptions& options) {
    return grpcweb::StartClientStreamingCall(*invoker_, Methods().Upload, options);
}

AppVersionDeleteResponse AppVersionGrpcServiceClient::Delete(const AppVersionDeleteRequest& request,
                                                             const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().Delete, request, options);
}

AppVersionSetStatusResponse AppVersionGrpcServiceClient::SetStatus(const AppVersionSetStatusRequest& request,
                                                                   const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().SetStatus, request, options);
}

AppVersionListStatusTimelineResponse AppVersionGrpcServiceClient::ListStatusTimeline(
    const AppVersionListStatusTimelineRequest& request, const CallOptions& options) {
    return BlockingUnaryCall(*invoker_, Methods().ListStatusTimeline, request, options);
}

}  // namespace kelvane::appservices
