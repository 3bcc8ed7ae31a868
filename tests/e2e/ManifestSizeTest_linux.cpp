// A manifest far larger than any real one is refused before it is read: `manifest verify` and
// `package` of a sparse 1.5 GB file, `push` of a small package whose manifest inflates to 1.5 GB.
// Each run's peak memory is read through /usr/bin/time.
#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Output.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using kelvane::testing::HasLine;
using kelvane::testing::KelvanePath;
using kelvane::testing::ProcessOptions;
using kelvane::testing::ProcessResult;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint64_t kHuge = 1'500'000'000;
const std::string kMessage = "vorn-manifest.json is larger than 16 MiB";
const std::string kToken = "DN_m-hEtiBw-x017uu6qo0atLY2PjJwBNA9V5MZ6U9tUFPDTvuAtcTKn89SHQm4M";
// Far above what the program needs, far below what reading the manifest whole would take.
constexpr long kPeakLimitKiB = 100 * 1024;

struct Measured {
    ProcessResult result;
    long peakKiB = -1;
};

Measured RunMeasured(std::vector<std::string> args, const TempDir& scratch) {
    const auto report = scratch.Path() / "time.txt";
    args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", report.string()});
    Measured measured;
    ProcessOptions options;
    options.workingDirectory = scratch.Path().string();
    measured.result = RunProcess(args, options);
    // The figure is the last line; a "Command exited with non-zero status" line may come first.
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line.front())))
            measured.peakKiB = std::stol(line);
    return measured;
}

// Gzip of deflate's run-length mode: a gigabyte of blanks becomes a megabyte in about a second.
class GzipFile {
  public:
    explicit GzipFile(const fs::path& path) : out_(path, std::ios::binary) {
        deflateInit2(&z_, 1, Z_DEFLATED, 15 + 16, 8, Z_RLE);
    }
    ~GzipFile() { deflateEnd(&z_); }
    void Write(const void* data, std::size_t size, int flush = Z_NO_FLUSH) {
        z_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        z_.avail_in = static_cast<uInt>(size);
        char buffer[1 << 16];
        do {
            z_.next_out = reinterpret_cast<Bytef*>(buffer);
            z_.avail_out = sizeof buffer;
            deflate(&z_, flush);
            out_.write(buffer, static_cast<std::streamsize>(sizeof buffer - z_.avail_out));
        } while (z_.avail_out == 0);
    }
    void Finish() { Write(nullptr, 0, Z_FINISH); }

  private:
    std::ofstream out_;
    z_stream z_{};
};

// A package whose manifest entry is the sample manifest followed by kHuge blanks.
void WriteInflatingPackage(const fs::path& path) {
    std::ifstream sample(std::string(KELVANE_SOURCE_DIR) + "/examples/hello-app/vorn-manifest.json");
    const std::string manifest(std::istreambuf_iterator<char>(sample), {});
    GzipFile gzip(path);
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_open(
        a, &gzip, nullptr,
        [](archive*, void* target, const void* data, size_t size) -> la_ssize_t {
            static_cast<GzipFile*>(target)->Write(data, size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    const auto add = [&](const char* name, std::uint64_t size, const std::function<void()>& data) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name);
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(size));
        archive_write_header(a, entry);
        data();
        archive_entry_free(entry);
    };
    add("server.tar.gz", 4, [&] { archive_write_data(a, "none", 4); });
    add("vorn-manifest.json", manifest.size() + kHuge, [&] {
        archive_write_data(a, manifest.data(), manifest.size());
        const std::string blanks(1 << 20, ' ');
        for (std::uint64_t left = kHuge; left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, blanks.size()));
            archive_write_data(a, blanks.data(), n);
            left -= n;
        }
    });
    archive_write_close(a);
    archive_write_free(a);
    gzip.Finish();
}

TEST(ManifestSize, AManifestOver16MiBIsRefusedUnreadByEveryCommand) {
    if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "no /usr/bin/time to read the peak memory with";
    TempDir app;
    { std::ofstream(app.Path() / "vorn-manifest.json"); }
    fs::resize_file(app.Path() / "vorn-manifest.json", kHuge);  // sparse: nothing is written
    const std::string line = "Manifest validation error: " + kMessage;

    TempDir scratch;
    auto verify = RunMeasured({KelvanePath(), "manifest", "verify", "--dir", app.Path().string()}, scratch);
    EXPECT_EQ(verify.result.exitCode, 2) << verify.result.out << verify.result.err;
    EXPECT_TRUE(HasLine(verify.result.out, line)) << verify.result.out;
    EXPECT_GT(verify.peakKiB, 0);
    EXPECT_LT(verify.peakKiB, kPeakLimitKiB);

    auto package = RunMeasured({KelvanePath(), "package", "--dir", app.Path().string()}, scratch);
    EXPECT_EQ(package.result.exitCode, 1) << package.result.out << package.result.err;
    EXPECT_TRUE(HasLine(package.result.out, line)) << package.result.out;
    EXPECT_EQ(package.result.err, "");
    EXPECT_FALSE(fs::exists(app.Path() / "vornapp-1-0-0.pkg"));
    EXPECT_GT(package.peakKiB, 0);
    EXPECT_LT(package.peakKiB, kPeakLimitKiB);

    const auto pkg = scratch.Path() / "inflating.pkg";
    WriteInflatingPackage(pkg);
    EXPECT_LT(fs::file_size(pkg), 10u << 20);
    // The manifest fails before the portal is called.
    auto push = RunMeasured(
        {KelvanePath(), "push", "--file", pkg.string(), "--authToken", kToken, "--host", "127.0.0.1:9"},
        scratch);
    EXPECT_EQ(push.result.exitCode, 1) << push.result.out << push.result.err;
    EXPECT_THAT(push.result.err, HasSubstr(kMessage + "\n"));
    EXPECT_THAT(push.result.out, Not(HasSubstr("App Push result")));
    EXPECT_GT(push.peakKiB, 0);
    EXPECT_LT(push.peakKiB, kPeakLimitKiB);
}

}  // namespace
