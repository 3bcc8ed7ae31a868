// The two service stubs: their method tables, and calls through the real channel over a fake HTTP
// handler.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appservices/AppGrpcService.h"
#include "appservices/AppVersionGrpcService.h"
#include "support/HexBytes.h"
#include "tests/grpcweb/FakeGrpcWebServer.h"

namespace kelvane::appservices {
namespace {

using grpcweb::MethodType;
using grpcweb::StatusCode;
using kelvane::testing::Bytes;
using kelvane::testing::FakeAnswer;
using kelvane::testing::FakeGrpcWebServer;
using kelvane::testing::GrpcWebFrame;
using kelvane::testing::TrailerFrame;
using namespace vorn::app;

// "kind name path request response", the message types by their full names.
template <class TRequest, class TResponse>
std::string Row(std::string_view service, const grpcweb::Method<TRequest, TResponse>& method) {
    // Checked here because the row holds the service name only as part of the full path.
    EXPECT_EQ(method.ServiceName(), service);
    // Kinds outside these two become "other", which no expected row contains, so an unexpected
    // streaming kind shows up as a mismatch.
    const char* kind = method.Type() == MethodType::Unary             ? "unary"
                       : method.Type() == MethodType::ClientStreaming ? "client-streaming"
                                                                      : "other";
    return std::string(kind) + " " + method.Name() + " " + method.FullName() + " " +
           TRequest::descriptor()->full_name() + " " + TResponse::descriptor()->full_name();
}

// Compares the whole table as text, so a wrong path, call kind or message type appears as a
// readable difference. A path is "/" plus the service name, "/" and the method name, and it must
// match what the server routes on.
TEST(ServiceStubs, AppServiceMethodTable) {
    const auto& m = AppGrpcService::Methods();
    const auto s = AppGrpcService::ServiceName;
    EXPECT_EQ(s, "vorn.app.AppGrpcService");
    const std::vector<std::string> rows = {
        Row(s, m.Get),
        Row(s, m.GetDevToken),
        Row(s, m.NameExists),
        Row(s, m.Exists),
        Row(s, m.Create),
        Row(s, m.Edit),
        Row(s, m.Delete),
        Row(s, m.List),
        Row(s, m.SetStatus),
        Row(s, m.GenerateToken),
        Row(s, m.ListStatusTimeline),
    };
    const std::vector<std::string> expected = {
        "unary Get /vorn.app.AppGrpcService/Get vorn.app.AppGetRequest vorn.app.AppGetResponse",
        "unary GetDevToken /vorn.app.AppGrpcService/GetDevToken vorn.app.AppGetDevTokenRequest "
        "vorn.app.AppGetDevTokenResponse",
        "unary NameExists /vorn.app.AppGrpcService/NameExists vorn.app.AppNameExistsRequest "
        "vorn.app.AppNameExistsResponse",
        "unary Exists /vorn.app.AppGrpcService/Exists vorn.app.AppExistsRequest vorn.app.AppExistsResponse",
        "unary Create /vorn.app.AppGrpcService/Create vorn.app.AppCreateRequest vorn.app.AppCreateResponse",
        "unary Edit /vorn.app.AppGrpcService/Edit vorn.app.AppEditRequest vorn.app.AppEditResponse",
        "unary Delete /vorn.app.AppGrpcService/Delete vorn.app.AppDeleteRequest vorn.app.AppDeleteResponse",
        "unary List /vorn.app.AppGrpcService/List vorn.app.AppListRequest vorn.app.AppListResponse",
        "unary SetStatus /vorn.app.AppGrpcService/SetStatus vorn.app.AppSetStatusRequest "
        "vorn.app.AppSetStatusResponse",
        "unary GenerateToken /vorn.app.AppGrpcService/GenerateToken vorn.app.AppGenerateTokenRequest "
        "vorn.app.AppGenerateTokenResponse",
        "unary ListStatusTimeline /vorn.app.AppGrpcService/ListStatusTimeline "
        "vorn.app.AppListStatusTimelineRequest "
        "vorn.app.AppListStatusTimelineResponse",
    };
    EXPECT_EQ(rows, expected);
    // Built once and shared.
    EXPECT_EQ(&AppGrpcService::Methods(), &m);
}

// Several method names also occur in the other service, so the message types in the rows matter:
// they show that Get here uses AppVersionGetRequest and not AppGetRequest. Upload is the one
// client-streaming entry.
TEST(ServiceStubs, AppVersionServiceMethodTable) {
    const auto& m = AppVersionGrpcService::Methods();
    const auto s = AppVersionGrpcService::ServiceName;
    EXPECT_EQ(s, "vorn.app.AppVersionGrpcService");
    const std::vector<std::string> rows = {
        Row(s, m.Get),
        Row(s, m.Edit),
        Row(s, m.List),
        Row(s, m.Upload),
        Row(s, m.Delete),
        Row(s, m.SetStatus),
        Row(s, m.ListStatusTimeline),
    };
    const std::vector<std::string> expected = {
        "unary Get /vorn.app.AppVersionGrpcService/Get vorn.app.AppVersionGetRequest "
        "vorn.app.AppVersionGetResponse",
        "unary Edit /vorn.app.AppVersionGrpcService/Edit vorn.app.AppVersionEditRequest "
        "vorn.app.AppVersionEditResponse",
        "unary List /vorn.app.AppVersionGrpcService/List vorn.app.AppVersionListRequest "
        "vorn.app.AppVersionListResponse",
        "client-streaming Upload /vorn.app.AppVersionGrpcService/Upload vorn.app.AppVersionUploadRequest "
        "vorn.app.AppVersionUploadResponse",
        "unary Delete /vorn.app.AppVersionGrpcService/Delete vorn.app.AppVersionDeleteRequest "
        "vorn.app.AppVersionDeleteResponse",
        "unary SetStatus /vorn.app.AppVersionGrpcService/SetStatus vorn.app.AppVersionSetStatusRequest "
        "vorn.app.AppVersionSetStatusResponse",
        "unary ListStatusTimeline /vorn.app.AppVersionGrpcService/ListStatusTimeline "
        "vorn.app.AppVersionListStatusTimelineRequest vorn.app.AppVersionListStatusTimelineResponse",
    };
    EXPECT_EQ(rows, expected);
}

// Builds a successful reply: one message frame followed by a trailer frame with status 0, both in
// a single piece of the body. As the server side reports success, an error seen by a test that
// uses it has to arise on the client.
FakeAnswer Answer(std::string_view payload) {
    FakeAnswer answer;
    answer.Body = {GrpcWebFrame(payload) + TrailerFrame("grpc-status: 0\r\n")};
    return answer;
}

struct StubFixture : ::testing::Test {
    std::shared_ptr<FakeGrpcWebServer> handler;

    std::shared_ptr<grpcweb::GrpcChannel> Open(std::vector<FakeAnswer> answers) {
        handler = std::make_shared<FakeGrpcWebServer>(std::move(answers));
        grpcweb::GrpcChannelOptions options;
        options.HttpHandler = handler;
        return grpcweb::GrpcChannel::ForAddress("https://portal.test", std::move(options));
    }
};

TEST_F(StubFixture, ExistsSendsTheRequestBytesToItsPathAndParsesTheAnswer) {
    // 0x20 is the tag of field 4 as a varint (4 * 8 + 0), and 01 is its value, so `exists` is
    // true. No other field is present, hence has_id() is false.
    auto channel = Open({Answer(Bytes("20 01"))});
    AppGrpcServiceClient client(*channel);
    AppExistsRequest request;
    // The bytes within both halves are all different, so a swapped byte order or swapped halves
    // would show in the expected content.
    request.mutable_id()->set_high64(0x0102030405060708ull);
    request.mutable_id()->set_low64(0x1112131415161718ull);

    const auto response = client.Exists(request);
    EXPECT_TRUE(response.exists());
    EXPECT_FALSE(response.has_id());

    ASSERT_EQ(handler->requests.size(), 1u);
    const auto& sent = handler->requests[0]->Request;
    EXPECT_EQ(sent.Method, "POST");
    EXPECT_EQ(sent.Uri, "https://portal.test/vorn.app.AppGrpcService/Exists");
    EXPECT_EQ(sent.Headers.Get("content-type"), "application/grpc-web");
    // 22 opens field 4 with a length of 0x12, or 18 bytes: tag 09 and eight bytes for the high
    // half, then tag 11 and eight bytes for the low half. Fixed 64-bit values are little-endian,
    // so 0x0102030405060708 starts with 08.
    EXPECT_EQ(sent.Content,
              GrpcWebFrame(Bytes("22 12 09 08 07 06 05 04 03 02 01 11 18 17 16 15 14 13 12 11")));
}

// What a response payload must be to parse: nesting up to 100 levels, ending at the payload's end,
// well formed. Anything else fails the call as INTERNAL.
TEST_F(StubFixture, ResponsePayloadsThatDoNotParseFailTheCall) {
    // 0x0B starts a group for field 1 and 0x0C ends it. A depth of 2 gives 0B 0B 0C 0C, a
    // well-formed message whose only notable property is its nesting.
    auto groups = [](int depth) { return std::string(depth, '\x0B') + std::string(depth, '\x0C'); };
    struct Case {
        const char* name;
        std::string payload;
        StatusCode expected;
    };
    // The payloads sit close to the limits: depth 100 parses and 101 does not. F8 01 is the tag of
    // field 31, unknown but valid. 0C ends a group that was not opened, 2A 05 promises five bytes
    // and delivers one, and 27 is field 4 with wire type 7, which protobuf does not define.
    const Case cases[] = {
        {"empty", "", StatusCode::OK},
        {"unknown field kept", Bytes("F8 01 07 20 01"), StatusCode::OK},
        {"nested 100 deep", groups(100), StatusCode::OK},
        {"nested 101 deep", groups(101), StatusCode::Internal},
        {"ends on an end-group tag", Bytes("20 01 0C"), StatusCode::Internal},
        {"cut inside a field", Bytes("2A 05 01"), StatusCode::Internal},
        {"field number 0", Bytes("00 01"), StatusCode::Internal},
        {"wire type 7", Bytes("27"), StatusCode::Internal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = Open({Answer(c.payload)});
        AppGrpcServiceClient client(*channel);
        // Starts as OK, so a call that returns without throwing compares as success. Errors other
        // than RpcError are not caught and fail the test.
        StatusCode code = StatusCode::OK;
        try {
            client.Exists(AppExistsRequest());
        } catch (const grpcweb::RpcError& error) {
            code = error.Code();
        }
        EXPECT_EQ(code, c.expected);
    }
}

TEST_F(StubFixture, UploadStreamsEachRequestAsWrittenAndReadsTheNewVersion) {
    // 22 09 wraps a nine-byte id in field 4; inside it, tag 11 carries the low half as a
    // little-endian 64-bit value, here 5. The high half is left out.
    auto channel = Open({Answer(Bytes("22 09 11 05 00 00 00 00 00 00 00"))});
    AppVersionGrpcServiceClient client(*channel);
    auto call = client.Upload();
    // Creating the call sends nothing yet: the request reaches the handler with the first Write.
    EXPECT_TRUE(handler->requests.empty());

    AppVersionUploadRequest metadata;
    metadata.mutable_metadata()->set_filename("a.pkg");
    metadata.mutable_metadata()->mutable_api_version()->set_major(1);
    call.Write(metadata);
    ASSERT_EQ(handler->requests.size(), 1u);
    const auto& record = *handler->requests[0];
    // Checked before further writes, to show that the message goes out at once instead of waiting
    // for Complete. The 12 bytes in field 4 are 1A 05 with "a.pkg" and 6A 03 with the version,
    // whose A8 01 01 sets field 21 to 1.
    EXPECT_EQ(record.Written, GrpcWebFrame(Bytes("22 0C 1A 05 61 2E 70 6B 67 6A 03 A8 01 01")));

    AppVersionUploadRequest chunk;
    // The text contains no zero byte, which matters because a plain string literal would be cut
    // off at the first one.
    chunk.set_chunk("\x01\x02\x03");
    call.Write(chunk);
    // An empty chunk is still written as 2A 00, a field with length 0, so it stays distinct from a
    // message without a chunk. Reusing the object is fine here, as the earlier bytes have already
    // been written.
    chunk.set_chunk("");
    call.Write(chunk);
    EXPECT_FALSE(record.Completed);
    call.Complete();

    // The response is read after Complete, which ends the request body; until then the record is
    // not marked as completed.
    EXPECT_EQ(call.GetResponse().id().low64(), 5u);
    EXPECT_TRUE(record.Completed);
    EXPECT_EQ(record.Request.Uri, "https://portal.test/vorn.app.AppVersionGrpcService/Upload");
    EXPECT_EQ(record.Request.BodyKind, http::HttpBodyKind::Streamed);
    // Three frames in the order of the Write calls, one per message, with nothing merged or added
    // between them.
    EXPECT_EQ(record.Written, GrpcWebFrame(Bytes("22 0C 1A 05 61 2E 70 6B 67 6A 03 A8 01 01")) +
                                  GrpcWebFrame(Bytes("2A 03 01 02 03")) + GrpcWebFrame(Bytes("2A 00")));
}

TEST_F(StubFixture, ListIsUnaryOnTheVersionService) {
    // Field 4 holds one list entry of 11 bytes, and its field 6 holds the version: A8 01, B0 01
    // and B8 01 are the tags of fields 21, 22 and 23 with the values 1, 2 and 3. The last is the
    // patch number checked below.
    auto channel = Open({Answer(Bytes("22 0B 32 09 A8 01 01 B0 01 02 B8 01 03"))});
    // Builds the client from a call invoker where the other tests pass the channel, so this way of
    // constructing it is covered as well.
    AppVersionGrpcServiceClient client(channel->CreateCallInvoker());
    const auto response = client.List(AppVersionListRequest());
    ASSERT_EQ(response.app_versions_size(), 1);
    EXPECT_EQ(response.app_versions(0).app_version().patch(), 3u);
    EXPECT_EQ(handler->requests[0]->Request.Uri, "https://portal.test/vorn.app.AppVersionGrpcService/List");
    // A request with no fields set serializes to zero bytes, yet a frame is still sent: its header
    // with a length of 0.
    EXPECT_EQ(handler->requests[0]->Request.Content, GrpcWebFrame(""));
}

}  // namespace
}  // namespace kelvane::appservices
