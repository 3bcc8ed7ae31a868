// Manifests whose bytes are not UTF-8, through each command that reads one: `manifest verify` and
// `package` from the app directory, `push` from inside a package.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Output.h"
#include "platform/tar/ByteStream.h"
#include "platform/tar/GzipStream.h"
#include "platform/tar/PaxTarWriter.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using kelvane::testing::HasLine;
using kelvane::testing::KelvanePath;
using kelvane::testing::ProcessOptions;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kToken = "DN_m-hEtiBw-x017uu6qo0atLY2PjJwBNA9V5MZ6U9tUFPDTvuAtcTKn89SHQm4M";

// A valid manifest but for its title, which the reader passes over as an unknown member.
std::string Manifest(const std::string& title) {
    return R"({"id":"0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e","version":"1.0.0",)"
           "\n\"title\":\"" +
           title + R"(","package":{"server":{"launch":"main.js","deploy":[],"nodeModules":[]}}})";
}

// The text in UTF-16 or UTF-32 of either byte order, with its byte-order mark; ASCII text only.
std::string Wide(const std::string& ascii, int width, bool little) {
    std::string out;
    const auto unit = [&](unsigned value) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (little ? i : width - 1 - i);
            out += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    unit(0xFEFF);
    for (const char c : ascii) unit(static_cast<unsigned char>(c));
    return out;
}

// A package holding a server archive and the manifest's bytes, as the packager lays it out.
fs::path MakePackage(const TempDir& dir, const std::string& manifest) {
    const auto server = dir.Write("src/server.tar.gz", "not looked at");
    const auto file = dir.Write("src/vorn-manifest.json", manifest);
    const auto package = dir.Path() / "vornapp-1-0-0.pkg";
    kelvane::tar::FileSink sink(package);
    kelvane::tar::GzipWriter gzip(sink);
    kelvane::tar::PaxTarWriter tar(gzip);
    tar.AddFile(server, "server.tar.gz");
    tar.AddFile(file, "vorn-manifest.json");
    tar.Close();
    gzip.Close();
    sink.Close();
    return package;
}

TEST(ManifestBytes, NotUtf8IsRefusedByEveryCommandWithWhereItGoesWrong) {
    const std::string ascii = Manifest("General");
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"Latin-1", Manifest("G\xE9n\xE9ral"),
         "vorn-manifest.json is not valid UTF-8: byte 0xE9 at line 2, byte 11"},
        {"UTF-16 LE", Wide(ascii, 2, true), "vorn-manifest.json is UTF-16 (little-endian); save it as UTF-8"},
        {"UTF-16 BE", Wide(ascii, 2, false), "vorn-manifest.json is UTF-16 (big-endian); save it as UTF-8"},
        {"UTF-32 LE", Wide(ascii, 4, true), "vorn-manifest.json is UTF-32 (little-endian); save it as UTF-8"},
        {"UTF-32 BE", Wide(ascii, 4, false), "vorn-manifest.json is UTF-32 (big-endian); save it as UTF-8"},
        {"UTF-8 cut at the end", ascii + "\n\xE2\x82",
         "vorn-manifest.json is not valid UTF-8: byte 0xE2 at line 3, byte 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string line = "Manifest validation error: " + c.message;
        TempDir app;
        app.Write("vorn-manifest.json", c.bytes);

        auto verify = RunProcess({KelvanePath(), "manifest", "verify", "--dir", app.Path().string()});
        EXPECT_EQ(verify.exitCode, 2) << verify.out << verify.err;
        EXPECT_TRUE(HasLine(verify.out, line)) << verify.out;
        EXPECT_THAT(verify.out, Not(HasSubstr("Validating app id")));
        EXPECT_EQ(verify.err, "");

        ProcessOptions inApp;
        inApp.workingDirectory = app.Path().string();
        auto package = RunProcess({KelvanePath(), "package", "--dir", app.Path().string()}, inApp);
        EXPECT_EQ(package.exitCode, 1) << package.out << package.err;
        EXPECT_TRUE(HasLine(package.out, line)) << package.out;
        EXPECT_EQ(package.err, "");
        EXPECT_FALSE(fs::exists(app.Path() / "vornapp-1-0-0.pkg"));

        // The portal is never called: the manifest fails before the first call.
        TempDir scratch;
        const auto pkg = MakePackage(scratch, c.bytes);
        auto push = RunProcess(
            {KelvanePath(), "push", "--file", pkg.string(), "--authToken", kToken, "--host", "127.0.0.1:9"});
        EXPECT_EQ(push.exitCode, 1) << push.out << push.err;
        EXPECT_THAT(push.err, HasSubstr(c.message + "\n"));
        EXPECT_TRUE(HasLine(push.out, "Using developer token for authentication.")) << push.out;
        EXPECT_THAT(push.out, Not(HasSubstr("Validating app id")));
        EXPECT_THAT(push.out, Not(HasSubstr("App Push result")));
    }
}

}  // namespace
