/*
 * Checks how gRPC status codes turn into text in two spellings, and how RpcError exposes and
 * prints the status it was built from.
 */
#include "platform/grpcweb/Status.h"

#include <gtest/gtest.h>

namespace kelvane::grpcweb {
namespace {

TEST(StatusNames, CanonicalAndMixedCase) {
    struct Case {
        int code;
        const char* canonical;
        const char* mixed;
    };
    // gRPC defines codes 0 to 16. The values 17, 99 and -1 lie outside that range and must give
    // their decimal text in both spellings instead of failing.
    const Case cases[] = {
        {0, "OK", "OK"},
        {1, "CANCELLED", "Cancelled"},
        {2, "UNKNOWN", "Unknown"},
        {4, "DEADLINE_EXCEEDED", "DeadlineExceeded"},
        {7, "PERMISSION_DENIED", "PermissionDenied"},
        {8, "RESOURCE_EXHAUSTED", "ResourceExhausted"},
        {9, "FAILED_PRECONDITION", "FailedPrecondition"},
        {11, "OUT_OF_RANGE", "OutOfRange"},
        {14, "UNAVAILABLE", "Unavailable"},
        {15, "DATA_LOSS", "DataLoss"},
        {16, "UNAUTHENTICATED", "Unauthenticated"},
        {17, "17", "17"},
        {99, "99", "99"},
        {-1, "-1", "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CanonicalName(static_cast<StatusCode>(c.code)), c.canonical);
        EXPECT_EQ(MixedCaseName(static_cast<StatusCode>(c.code)), c.mixed);
    }
}

TEST(StatusNames, RpcErrorCarriesStatusAndDetail) {
    const RpcError error(Status(StatusCode::PermissionDenied, "no access"));
    EXPECT_EQ(error.Code(), StatusCode::PermissionDenied);
    EXPECT_EQ(error.Detail(), "no access");
    // The text uses the mixed-case name, not PERMISSION_DENIED, so a change to MixedCaseName also
    // changes this message.
    EXPECT_STREQ(error.what(), "Status(StatusCode=\"PermissionDenied\", Detail=\"no access\")");
}

}  // namespace
}  // namespace kelvane::grpcweb
