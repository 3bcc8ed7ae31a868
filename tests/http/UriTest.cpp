#include "platform/http/Uri.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/http/HttpSyntax.h"

namespace kelvane::http {
namespace {

// Absolute URIs, each with what the parser makes of it or the first fault it finds.
TEST(Uri, ParseTable) {
    struct Case {
        std::string_view text;
        UriError error;
        const char* origin = "";    // when it parses
        const char* hostName = "";  // lower case, without brackets
        int port = 0;               // the port or the scheme's default
        const char* display = "";
    };
    const Case cases[] = {
        {"https://portal.test", UriError::None, "https://portal.test", "portal.test", 443,
         "https://portal.test"},
        {"HTTPS://Portal.Test:8443/a/b?c#d", UriError::None, "https://Portal.Test:8443", "portal.test", 8443,
         "https://Portal.Test:8443/a/b"},
        {"http://127.0.0.1", UriError::None, "http://127.0.0.1", "127.0.0.1", 80, "http://127.0.0.1"},
        {"https://[::1]:9000/x", UriError::None, "https://[::1]:9000", "::1", 9000, "https://[::1]:9000/x"},
        {"https://[2001:DB8::ffff:192.0.2.1]/", UriError::None, "https://[2001:DB8::ffff:192.0.2.1]",
         "2001:db8::ffff:192.0.2.1", 443, "https://[2001:DB8::ffff:192.0.2.1]/"},
        {"https://[1:2:3:4:5:6:7:8]", UriError::None, "https://[1:2:3:4:5:6:7:8]", "1:2:3:4:5:6:7:8", 443,
         "https://[1:2:3:4:5:6:7:8]"},
        {"https://ci:S3cret@host.test/p?token=x#f", UriError::None, "https://host.test", "host.test", 443,
         "https://host.test/p"},
        {"https://host.test:", UriError::None, "https://host.test", "host.test", 443, "https://host.test"},
        {"https://host.test:00443", UriError::None, "https://host.test:443", "host.test", 443,
         "https://host.test:443"},
        {"https://host.test:65535", UriError::None, "https://host.test:65535", "host.test", 65535,
         "https://host.test:65535"},
        {"https://b%C3%BCcher.test/%20", UriError::None, "https://b%C3%BCcher.test", "b%c3%bccher.test", 443,
         "https://b%C3%BCcher.test/%20"},
        {"https://host.test?q=/a?b", UriError::None, "https://host.test", "host.test", 443,
         "https://host.test"},
        {"socks5://proxy:1080", UriError::None, "socks5://proxy:1080", "proxy", 1080, "socks5://proxy:1080"},

        {"", UriError::Empty},
        {"https://", UriError::NoHost},
        {"https:///path", UriError::NoHost},
        {"https://user@", UriError::NoHost},
        {"https://[::1", UriError::BadIPv6},
        {"https://[::1/x]", UriError::BadIPv6},
        {"https://[zz]", UriError::BadIPv6},
        {"https://[]", UriError::BadIPv6},
        {"https://[1:2:3:4:5:6:7:8:9]", UriError::BadIPv6},
        {"https://[1:2:3:4:5:6:7]", UriError::BadIPv6},
        {"https://[1::2::3]", UriError::BadIPv6},
        {"https://[:::1]", UriError::BadIPv6},
        {"https://[12345::1]", UriError::BadIPv6},
        {"https://[::1.2.3]", UriError::BadIPv6},
        {"https://[fe80::1%25eth0]", UriError::BadIPv6},
        {"https://[v1.x]", UriError::BadIPv6},
        {"https://[::1]x", UriError::BadHost},
        {"https://[::1]:", UriError::None, "https://[::1]", "::1", 443, "https://[::1]"},
        {"https://host.test:99999", UriError::BadPort},
        {"https://host.test:65536", UriError::BadPort},
        {"https://host.test:0", UriError::BadPort},
        {"https://host.test:8a", UriError::BadPort},
        {"https://host.test:-1", UriError::BadPort},
        {"https://host.test:1:2", UriError::BadPort},
        {"https://[::1]:99999", UriError::BadPort},
        {"https://999.1.1.1", UriError::BadIPv4},
        {"https://1.2.3", UriError::BadIPv4},
        {"https://010.0.0.1", UriError::BadIPv4},
        {"https://2130706433", UriError::BadIPv4},
        {"https://ho st.test", UriError::Control},
        {"https://host.test/a\tb", UriError::Control},
        {std::string_view("https://host.test/\0x", 20), UriError::Control},
        {"https://bad%zzhost", UriError::BadHost},
        {"https://host_[x].test", UriError::BadHost},
        {"https://a@b@host.test", UriError::BadUserInfo},
        {"https://us%er@host.test", UriError::BadUserInfo},
        {"https://host.test/a%2", UriError::BadPath},
        {"https://host.test/a{b}", UriError::BadPath},
        {"https://host.test/?a b", UriError::Control},
        {"https://host.test/?%g0", UriError::BadQuery},
        {"https://host.test/#a#b", UriError::BadFragment},
        {"portal.test:443", UriError::NoAuthority},
        {"mailto:someone@host.test", UriError::NoAuthority},
        {"localhost", UriError::NoScheme},
        {"/relative/path", UriError::NoScheme},
        {"://host", UriError::BadScheme},
        {"1http://host", UriError::BadScheme},
        {"ht_tp://host", UriError::BadScheme},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto uri = ParseUri(c.text);
        EXPECT_EQ(uri.Error, c.error) << Describe(uri.Error);
        if (c.error != UriError::None) {
            EXPECT_FALSE(uri);
            continue;
        }
        ASSERT_TRUE(uri);
        EXPECT_EQ(uri->Origin(), c.origin);
        EXPECT_EQ(uri->HostName(), c.hostName);
        EXPECT_EQ(uri->PortOrDefault(), c.port);
        EXPECT_EQ(uri->ForDisplay(), c.display);
        EXPECT_EQ(UriForDisplay(c.text), c.display);
    }
}

TEST(Uri, PartsAndRelativeReferences) {
    const auto uri = ParseUri("https://ci:pw@[::1]:8443/a/b?x=1#top");
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->Scheme, "https");
    EXPECT_EQ(uri->UserInfo, "ci:pw");
    EXPECT_EQ(uri->Host, "[::1]");
    EXPECT_EQ(uri->HostKind, UriHostKind::IPv6);
    EXPECT_EQ(uri->Port, 8443);
    EXPECT_EQ(uri->Path, "/a/b");
    EXPECT_EQ(uri->Query, "x=1");
    EXPECT_EQ(uri->Fragment, "top");
    EXPECT_EQ(uri->SchemeAndAuthority(), "https://ci:pw@[::1]:8443");

    struct Case {
        const char* text;
        bool ok;
        const char* display;
    };
    const Case references[] = {
        {"/apps?token=1", true, "/apps"},
        {"apps/list#x", true, "apps/list"},
        {"", true, ""},
        {"//host.test:8443/p?q", true, "//host.test:8443/p"},
        {"/a b", false, "(malformed URI)"},
        {"1http://ci:pw@host/", false, "(malformed URI)"},
        {"https://ci:pw@[::1/x?token=1", false, "(malformed URI)"},
    };
    for (const auto& c : references) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(static_cast<bool>(ParseUriReference(c.text)), c.ok);
        EXPECT_EQ(UriForDisplay(c.text), c.display);
    }
}

}  // namespace
}  // namespace kelvane::http
