#include "platform/http/Uri.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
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
        {"https://xn--bcher-kva.test/b%C3%BCcher/%20", UriError::None, "https://xn--bcher-kva.test",
         "xn--bcher-kva.test", 443, "https://xn--bcher-kva.test/b%C3%BCcher/%20"},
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
        {"https://bad%zzhost", UriError::EscapedHost},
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

// What libcurl's own URL parser makes of a URL's host and port: nothing when it refuses the URL.
struct CurlReading {
    std::string Host;
    std::string Port;
    bool operator==(const CurlReading&) const = default;
};

std::optional<CurlReading> ReadWithCurl(std::string_view text) {
    CURLU* url = curl_url();
    std::optional<CurlReading> reading;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(url, CURLUPART_URL, std::string(text).c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        reading = CurlReading{host, ""};
        if (curl_url_get(url, CURLUPART_PORT, &port, 0) == CURLUE_OK) reading->Port = port;
    }
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
    return reading;
}

// Hosts the connection would reach under another name than the one written are refused; a host the
// parser takes is the host libcurl connects to, read the same way.
TEST(Uri, HostsReadAsLibcurlReadsThem) {
    struct Case {
        const char* text;
        UriError error;
        std::optional<CurlReading> curl;  // what libcurl reads: the danger of what is refused
    };
    const Case cases[] = {
        {"https://portal.test/x", UriError::None, CurlReading{"portal.test", ""}},
        {"https://Portal.TEST:8443", UriError::None, CurlReading{"Portal.TEST", "8443"}},
        {"https://127.0.0.1/", UriError::None, CurlReading{"127.0.0.1", ""}},
        {"https://[::1]:9000", UriError::None, CurlReading{"[::1]", "9000"}},
        {"https://[::ffff:127.0.0.1]", UriError::None, CurlReading{"[::ffff:127.0.0.1]", ""}},
        {"https://portal.test.:443", UriError::None, CurlReading{"portal.test.", "443"}},
        {"https://a_b~c-d.test", UriError::None, CurlReading{"a_b~c-d.test", ""}},
        {"https://xn--bcher-kva.test", UriError::None, CurlReading{"xn--bcher-kva.test", ""}},
        {"https://ci:pw@portal.test:08443/", UriError::None, CurlReading{"portal.test", "8443"}},
        {"https://0x7f.example", UriError::None, CurlReading{"0x7f.example", ""}},
        {"https://example.0x1g", UriError::None, CurlReading{"example.0x1g", ""}},

        // Numbers a resolver reads as 127.0.0.1.
        {"https://0x7f000001/", UriError::BadIPv4, CurlReading{"127.0.0.1", ""}},
        {"https://0X7F.1/", UriError::BadIPv4, CurlReading{"127.0.0.1", ""}},
        {"https://0x7f.1/", UriError::BadIPv4, CurlReading{"127.0.0.1", ""}},
        {"https://127.0.0.0x1/", UriError::BadIPv4, CurlReading{"127.0.0.1", ""}},
        {"https://127.1/", UriError::BadIPv4, CurlReading{"127.0.0.1", ""}},
        {"https://2130706433/", UriError::BadIPv4, CurlReading{"127.0.0.1", ""}},
        {"https://0177.0.0.1/", UriError::BadIPv4, CurlReading{"127.0.0.1", ""}},
        {"https://00000000000000000000000000000127.0.0.1/", UriError::BadIPv4, CurlReading{"87.0.0.1", ""}},
        // Numbers no resolver reads, refused all the same: nothing names a host so.
        {"https://1.2.3.4./", UriError::BadIPv4, CurlReading{"1.2.3.4.", ""}},
        {"https://08.1.1.1/", UriError::BadIPv4, CurlReading{"08.1.1.1", ""}},
        {"https://4294967296/", UriError::BadIPv4, CurlReading{"4294967296", ""}},
        {"https://0x/", UriError::BadIPv4, CurlReading{"0x", ""}},
        // Escapes the connection decodes.
        {"https://l%6fcalhost/", UriError::EscapedHost, CurlReading{"localhost", ""}},
        {"https://a%2eb/", UriError::EscapedHost, CurlReading{"a.b", ""}},
        // Names outside ASCII, which the connection maps to ASCII ones: "127.0.0.1" and "localhost".
        {"https://127\u30020\u30020\u30021/", UriError::NonAsciiHost, CurlReading{"127\u30020\u30020\u30021", ""}},
        {"https://\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54/", UriError::NonAsciiHost,
         CurlReading{"\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54", ""}},
        {"https://b\u00fccher.test/", UriError::NonAsciiHost, CurlReading{"b\u00fccher.test", ""}},
        {"https://exa\u200bmple.test/", UriError::NonAsciiHost, CurlReading{"exa\u200bmple.test", ""}},
        // Marks libcurl refuses in a name.
        {"https://a,b/", UriError::BadHost, std::nullopt},
        {"https://a!b.test/", UriError::BadHost, std::nullopt},
        {"https://a*b.test/", UriError::BadHost, std::nullopt},
        {"https://a=b.test/", UriError::BadHost, std::nullopt},
        {"https://u@h@x.test/", UriError::BadUserInfo, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto uri = ParseUri(c.text);
        EXPECT_EQ(uri.Error, c.error) << Describe(uri.Error);
        const auto curl = ReadWithCurl(c.text);
        EXPECT_EQ(curl, c.curl) << (curl ? curl->Host + " " + curl->Port : "refused");
        if (!uri) continue;
        ASSERT_TRUE(curl);
        EXPECT_EQ(uri->Host, curl->Host);
        EXPECT_EQ(uri->Port ? std::to_string(*uri->Port) : "", curl->Port);
    }
}

// References resolved against a base as RFC 3986 resolves them: its own examples, normal and
// abnormal, and the query-only, fragment-only and empty references.
TEST(Uri, ResolvesReferencesAgainstABase) {
    struct Case {
        const char* base;
        const char* reference;
        const char* target;
    };
    const Case cases[] = {
        {"https://h.example/a/b?x=1", "?y", "https://h.example/a/b?y"},
        {"https://h.example/a/b?x=1", "#s", "https://h.example/a/b?x=1#s"},
        {"https://h.example/a/b?x=1", "", "https://h.example/a/b?x=1"},
        {"https://h.example", "g", "https://h.example/g"},
        {"https://h.example", "?q", "https://h.example?q"},
        {"https://ci:pw@h.example:8443/a/", "//other.test/x", "https://other.test/x"},
        {"https://ci:pw@h.example:8443/a/", "../b", "https://ci:pw@h.example:8443/b"},
        {"http://a/b/c/d;p?q", "g:h", "g:h"},
        {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "/g", "http://a/g"},
        {"http://a/b/c/d;p?q", "//g", "http://g"},
        {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
        {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
        {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
        {"http://a/b/c/d;p?q", "g#s", "http://a/b/c/g#s"},
        {"http://a/b/c/d;p?q", "g?y#s", "http://a/b/c/g?y#s"},
        {"http://a/b/c/d;p?q", ";x", "http://a/b/c/;x"},
        {"http://a/b/c/d;p?q", "g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
        {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
        {"http://a/b/c/d;p?q", "./", "http://a/b/c/"},
        {"http://a/b/c/d;p?q", "..", "http://a/b/"},
        {"http://a/b/c/d;p?q", "../", "http://a/b/"},
        {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "../..", "http://a/"},
        {"http://a/b/c/d;p?q", "../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "../../../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
        {"http://a/b/c/d;p?q", "/../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "g.", "http://a/b/c/g."},
        {"http://a/b/c/d;p?q", ".g", "http://a/b/c/.g"},
        {"http://a/b/c/d;p?q", "g..", "http://a/b/c/g.."},
        {"http://a/b/c/d;p?q", "..g", "http://a/b/c/..g"},
        {"http://a/b/c/d;p?q", "./../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "./g/.", "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "g/./h", "http://a/b/c/g/h"},
        {"http://a/b/c/d;p?q", "g/../h", "http://a/b/c/h"},
        {"http://a/b/c/d;p?q", "g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
        {"http://a/b/c/d;p?q", "g?y/./x", "http://a/b/c/g?y/./x"},
        {"http://a/b/c/d;p?q", "g#s/../x", "http://a/b/c/g#s/../x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        const auto base = ParseUri(c.base);
        const auto reference = ParseUriReference(c.reference);
        ASSERT_TRUE(base);
        ASSERT_TRUE(reference);
        EXPECT_EQ(ResolveReference(*base, *reference).ToString(), c.target);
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
