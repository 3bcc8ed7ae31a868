/*
 * Declares, for one RPC service, the typed descriptors of its methods and a client that calls them
 * synchronously. A descriptor ties a request type to its response type, so a client method's
 * signature and its table entry must name the same pair. Clients built from a channel or from an
 * existing invoker use the same static table and differ only in the invoker they hold.
 */
#pragma once

#include <memory>
#include <string_view>

#include "app_services/services/app_services/app.pb.h"
#include "platform/grpcweb/CallInvoker.h"
#include "platform/grpcweb/GrpcChannel.h"

namespace kelvane::appservices {

// The developer portal's app service: its method descriptors and a client over a channel.
class AppGrpcService {
  public:
    // Package and service name as gRPC puts them in a request path, where Get is addressed as
    // /vorn.app.AppGrpcService/Get. It has to match the server's definition exactly.
    static constexpr std::string_view ServiceName = "vorn.app.AppGrpcService";

    template <class TRequest, class TResponse>
    using Method = grpcweb::Method<TRequest, TResponse>;

    // The service's methods, all unary, in its order.
    struct MethodSet {
        // Moving, inserting or removing a member requires the same change in the initializer list
        // in Methods(), which fills this struct by position.
        Method<vorn::app::AppGetRequest, vorn::app::AppGetResponse> Get;
        Method<vorn::app::AppGetDevTokenRequest, vorn::app::AppGetDevTokenResponse> GetDevToken;
        Method<vorn::app::AppNameExistsRequest, vorn::app::AppNameExistsResponse> NameExists;
        Method<vorn::app::AppExistsRequest, vorn::app::AppExistsResponse> Exists;
        Method<vorn::app::AppCreateRequest, vorn::app::AppCreateResponse> Create;
        Method<vorn::app::AppEditRequest, vorn::app::AppEditResponse> Edit;
        Method<vorn::app::AppDeleteRequest, vorn::app::AppDeleteResponse> Delete;
        Method<vorn::app::AppListRequest, vorn::app::AppListResponse> List;
        Method<vorn::app::AppSetStatusRequest, vorn::app::AppSetStatusResponse> SetStatus;
        Method<vorn::app::AppGenerateTokenRequest, vorn::app::AppGenerateTokenResponse> GenerateToken;
        Method<vorn::app::AppListStatusTimelineRequest, vorn::app::AppListStatusTimelineResponse>
            ListStatusTimeline;
    };
    // Built once, at first use; shared by every client.
    static const MethodSet& Methods();

    // Issues every call through one call invoker, with the options its caller passes. A failed
    // call raises grpcweb::RpcError with its status.
    class AppGrpcServiceClient {
      public:
        // Takes a non-const reference, so a temporary channel is rejected. The client itself
        // stores just the invoker obtained from the channel.
        explicit AppGrpcServiceClient(grpcweb::GrpcChannel& channel);
        // Lets several clients, also of different services, share one invoker.
        explicit AppGrpcServiceClient(std::shared_ptr<grpcweb::CallInvoker> invoker);

        // Blocks until the call has ended and returns the response by value. The call methods are
        // not const, so a client reached through a const reference cannot issue them.
        vorn::app::AppGetResponse Get(const vorn::app::AppGetRequest& request,
                                      const grpcweb::CallOptions& options = {});
        vorn::app::AppGetDevTokenResponse GetDevToken(const vorn::app::AppGetDevTokenRequest& request,
                                                      const grpcweb::CallOptions& options = {});
        vorn::app::AppNameExistsResponse NameExists(const vorn::app::AppNameExistsRequest& request,
                                                    const grpcweb::CallOptions& options = {});
        vorn::app::AppExistsResponse Exists(const vorn::app::AppExistsRequest& request,
                                            const grpcweb::CallOptions& options = {});
        vorn::app::AppCreateResponse Create(const vorn::app::AppCreateRequest& request,
                                            const grpcweb::CallOptions& options = {});
        vorn::app::AppEditResponse Edit(const vorn::app::AppEditRequest& request,
                                        const grpcweb::CallOptions& options = {});
        vorn::app::AppDeleteResponse Delete(const vorn::app::AppDeleteRequest& request,
                                            const grpcweb::CallOptions& options = {});
        vorn::app::AppListResponse List(const vorn::app::AppListRequest& request,
                                        const grpcweb::CallOptions& options = {});
        vorn::app::AppSetStatusResponse SetStatus(const vorn::app::AppSetStatusRequest& request,
                                                  const grpcweb::CallOptions& options = {});
        vorn::app::AppGenerateTokenResponse GenerateToken(const vorn::app::AppGenerateTokenRequest& request,
                                                          const grpcweb::CallOptions& options = {});
        vorn::app::AppListStatusTimelineResponse ListStatusTimeline(
            const vorn::app::AppListStatusTimelineRequest& request, const grpcweb::CallOptions& options = {});

      private:
        // Shared ownership keeps the invoker alive while a client holds it. Copying a client
        // copies the pointer, so both copies then call through the same invoker.
        std::shared_ptr<grpcweb::CallInvoker> invoker_;
    };
};

using AppGrpcServiceClient = AppGrpcService::AppGrpcServiceClient;

}  // namespace kelvane::appservices
