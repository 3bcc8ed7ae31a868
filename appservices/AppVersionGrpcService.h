#pragma once

#include <memory>
#include <string_view>

#include "app_services/services/app_services/app_version.pb.h"
#include "platform/grpcweb/CallInvoker.h"
#include "platform/grpcweb/GrpcChannel.h"

namespace kelvane::appservices {

// The developer portal's app-version service: its method descriptors and a client over a channel.
class AppVersionGrpcService {
  public:
    static constexpr std::string_view ServiceName = "vorn.app.AppVersionGrpcService";

    template <class TRequest, class TResponse>
    using Method = grpcweb::Method<TRequest, TResponse>;

    // The service's methods in its order; Upload streams its requests, the others are unary.
    struct MethodSet {
        Method<vorn::app::AppVersionGetRequest, vorn::app::AppVersionGetResponse> Get;
        Method<vorn::app::AppVersionEditRequest, vorn::app::AppVersionEditResponse> Edit;
        Method<vorn::app::AppVersionListRequest, vorn::app::AppVersionListResponse> List;
        Method<vorn::app::AppVersionUploadRequest, vorn::app::AppVersionUploadResponse> Upload;
        Method<vorn::app::AppVersionDeleteRequest, vorn::app::AppVersionDeleteResponse> Delete;
        Method<vorn::app::AppVersionSetStatusRequest, vorn::app::AppVersionSetStatusResponse> SetStatus;
        Method<vorn::app::AppVersionListStatusTimelineRequest,
               vorn::app::AppVersionListStatusTimelineResponse>
            ListStatusTimeline;
    };
    // Built once, at first use; shared by every client.
    static const MethodSet& Methods();

    using UploadCall = grpcweb::AsyncClientStreamingCall<vorn::app::AppVersionUploadRequest,
                                                         vorn::app::AppVersionUploadResponse>;

    // Issues every call through one call invoker, with the options its caller passes. A failed
    // call raises grpcweb::RpcError with its status.
    class AppVersionGrpcServiceClient {
      public:
        explicit AppVersionGrpcServiceClient(grpcweb::GrpcChannel& channel);
        explicit AppVersionGrpcServiceClient(std::shared_ptr<grpcweb::CallInvoker> invoker);

        vorn::app::AppVersionGetResponse Get(const vorn::app::AppVersionGetRequest& request,
                                             const grpcweb::CallOptions& options = {});
        vorn::app::AppVersionEditResponse Edit(const vorn::app::AppVersionEditRequest& request,
                                               const grpcweb::CallOptions& options = {});
        vorn::app::AppVersionListResponse List(const vorn::app::AppVersionListRequest& request,
                                               const grpcweb::CallOptions& options = {});
        // Opens the call without I/O: write each request (each write returns once the transport
        // has taken it), complete, then get the response. Dropping it before Complete aborts it.
        UploadCall Upload(const grpcweb::CallOptions& options = {});
        vorn::app::AppVersionDeleteResponse Delete(const vorn::app::AppVersionDeleteRequest& request,
                                                   const grpcweb::CallOptions& options = {});
        vorn::app::AppVersionSetStatusResponse SetStatus(const vorn::app::AppVersionSetStatusRequest& request,
                                                         const grpcweb::CallOptions& options = {});
        vorn::app::AppVersionListStatusTimelineResponse ListStatusTimeline(
            const vorn::app::AppVersionListStatusTimelineRequest& request,
            const grpcweb::CallOptions& options = {});

      private:
        std::shared_ptr<grpcweb::CallInvoker> invoker_;
    };
};

using AppVersionGrpcServiceClient = AppVersionGrpcService::AppVersionGrpcServiceClient;

}  // namespace kelvane::appservices
