// The Windows build's TLS (Schannel) against the test portal on the Linux side, which
// scripts/test-windows starts: KELVANE_TEST_PORTAL_URL is its address by name ("localhost": with a
// CA file, libcurl's Schannel code matches DNS names only), KELVANE_TEST_PORTAL_CA the CA that
// signed its certificate, KELVANE_TEST_OTHER_CA one that did not.
#include <winsock2.h>

#include <windows.h>

#include "platform/http/CurlLibrary.h"
#include "platform/http/SocketHandler.h"
#include "http/MakeRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/EnvironmentVariables.h"
#include "platform/os/PathText.h"
#include "support/TempDir.h"

namespace kelvane::http {
namespace {

using kelvane::testing::TempDir;

struct LinuxPortal {
    std::string Url;
    std::filesystem::path CaFile;
    std::filesystem::path OtherCaFile;
};

std::optional<LinuxPortal> Portal() {
    auto url = os::EnvironmentVariable("KELVANE_TEST_PORTAL_URL");
    auto ca = os::EnvironmentVariable("KELVANE_TEST_PORTAL_CA");
    auto other = os::EnvironmentVariable("KELVANE_TEST_OTHER_CA");
    if (!url || !ca || !other) return std::nullopt;
    return LinuxPortal{*url, os::PathFromUtf8(*ca), os::PathFromUtf8(*other)};
}

// SSL_CERT_FILE for the process, in the C runtime's copy of the environment and in the system's,
// removed at scope exit.
class ScopedCaFile {
  public:
    explicit ScopedCaFile(const std::filesystem::path& file) { _wputenv_s(L"SSL_CERT_FILE", file.c_str()); }
    ~ScopedCaFile() { _wputenv_s(L"SSL_CERT_FILE", L""); }
    ScopedCaFile(const ScopedCaFile&) = delete;
    ScopedCaFile& operator=(const ScopedCaFile&) = delete;
};

// Letters outside the ANSI code page: a narrow text cannot hold them.
const std::filesystem::path kFolder = os::PathFromUtf8("証明書 Ωmega café");

TEST(SocketHandlerOnWindows, TheCaFileDecidesTrustWhereverItLies) {
    auto portal = Portal();
    if (!portal) GTEST_SKIP() << "needs the test portal that scripts/test-windows starts";
    TempDir temp;
    const std::filesystem::path folder = temp.Path() / kFolder;
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(portal->CaFile, folder / "ca.pem");
    std::filesystem::copy_file(portal->OtherCaFile, folder / "other-ca.pem");
    struct Case {
        const char* name;
        std::filesystem::path caFile;
        bool trusted;
    } cases[] = {
        {"the portal's CA in a folder named outside the code page", folder / "ca.pem", true},
        {"an unrelated CA", folder / "other-ca.pem", false},
        {"a CA file that is not there", folder / "none.pem", false},
    };
    for (const auto& c : cases) {
        ScopedCaFile trust(c.caFile);
        SocketHandler handler;
        try {
            HttpResponse response =
                handler.Send(MakeRequest("POST", portal->Url + "/raw", HttpBodyKind::Buffered, "twelve bytes"));
            EXPECT_TRUE(c.trusted) << c.name << ": reached";
            EXPECT_EQ(response.Head.StatusCode, 200) << c.name;
            EXPECT_EQ(response.Content, "12") << c.name;
        } catch (const HttpRequestError& e) {
            EXPECT_FALSE(c.trusted) << c.name << ": " << e.what();
            EXPECT_EQ(e.Kind(), HttpErrorKind::SecureConnection) << c.name << ": " << e.what();
        }
    }
}

// Under wine libcurl offers no ALPN, so no connection there becomes HTTP/2: the build must at least
// carry it, for the handler to offer it on Windows.
TEST(SocketHandlerOnWindows, TheLinkedLibcurlSpeaksHttp2AndTakesUtf8FileNames) {
    const curl_version_info_data* info = CurlLibrary::Get().version_info(CURLVERSION_NOW);
    EXPECT_TRUE(info->features & CURL_VERSION_HTTP2) << info->version;
    EXPECT_TRUE(info->features & CURL_VERSION_UNICODE) << info->version;
}

}  // namespace
}  // namespace kelvane::http
