#include "platform/http/CurlLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http/HttpHandler.h"

namespace kelvane::http {
namespace {

TEST(CurlLibrary, ALibraryOlderThanTheOptionsNeedIsRefusedByItsVersion) {
    curl_version_info_data old{};
    old.version_num = 0x075400;
    old.version = "7.84.0";
    try {
        RequireCurlVersion(old);
        FAIL() << "7.84.0 accepted";
    } catch (const HttpRequestError& e) {
        EXPECT_EQ(e.Kind(), HttpErrorKind::Other);
        EXPECT_THAT(e.what(), ::testing::HasSubstr("libcurl 7.84.0 is too old; it needs 7.85 or later"));
    }
    curl_version_info_data enough{};
    enough.version_num = 0x075500;
    enough.version = "7.85.0";
    EXPECT_NO_THROW(RequireCurlVersion(enough));
    EXPECT_NO_THROW(CurlLibrary::Get());
}

}  // namespace
}  // namespace kelvane::http
