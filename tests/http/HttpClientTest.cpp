#include "platform/http/HttpClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "support/FakeSocketHandler.h"
#include "support/ManualTimeProvider.h"

namespace kelvane::http {
namespace {

// Request URIs against a base address: relative ones resolved, absolute ones taken as they are,
// anything malformed or of another scheme refused before it reaches the chain.
TEST(HttpClient, ResolvesRequestUrisAgainstTheBaseAddress) {
    testing::ManualTimeProvider time;
    auto handler = std::make_shared<testing::FakeSocketHandler>(time);
    HttpClient client(handler);
    client.SetBaseAddress("https://ci@Portal.Test:08443/api/v1?x#y");
    struct Case {
        const char* uri;
        const char* sent;  // null: refused
    };
    const Case cases[] = {
        {"apps", "https://ci@Portal.Test:8443/api/apps"},
        {"?page=2", "https://ci@Portal.Test:8443/api/v1?page=2"},
        {"#top", "https://ci@Portal.Test:8443/api/v1?x#top"},
        {"", "https://ci@Portal.Test:8443/api/v1?x"},
        {"../apps/./list", "https://ci@Portal.Test:8443/apps/list"},
        {"/apps?page=2", "https://ci@Portal.Test:8443/apps?page=2"},
        {"//other.test/x", "https://other.test/x"},
        {"http://other.test/x", "http://other.test/x"},
        {"ftp://other.test/x", nullptr},
        {"https://other.test:99999/", nullptr},
        {"https://[::1/x", nullptr},
        {"/a b", nullptr},
        {"1http://host", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        HttpRequest request;
        request.Uri = c.uri;
        const auto before = handler->Attempts().size();
        if (!c.sent) {
            EXPECT_THROW(client.Send(request), std::invalid_argument);
            EXPECT_EQ(handler->Attempts().size(), before);
            continue;
        }
        client.Send(request);
        ASSERT_EQ(handler->Attempts().size(), before + 1);
        EXPECT_EQ(handler->Attempts().back().Request.Uri, c.sent);
    }
    HttpClient bare(handler);
    HttpRequest relative;
    relative.Uri = "apps";
    EXPECT_THROW(bare.Send(relative), std::invalid_argument);
    for (const char* bad : {"https://[::1", "https://host:0", "ftp://host", "portal.test:443", "https://"})
        EXPECT_THROW(bare.SetBaseAddress(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace kelvane::http
