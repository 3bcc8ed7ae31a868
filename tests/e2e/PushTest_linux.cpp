// `kelvane push` run as a user runs it, against the test portal on 127.0.0.1 over HTTPS.
#include <archive.h>
#include <archive_entry.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "app_services/services/app_services/app.pb.h"
#include "app_services/services/app_services/app_version.pb.h"
#include "e2e/Output.h"
#include "support/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/TestHttp2Server.h"
#include "support/TestPortal.h"

namespace {

namespace fs = std::filesystem;
using kelvane::testing::Lines;
using kelvane::testing::PortalCall;
using kelvane::testing::PortalScenario;
using kelvane::testing::ProcessOptions;
using kelvane::testing::ProcessResult;
using kelvane::testing::TempDir;
using kelvane::testing::TestCertificateAuthority;
using kelvane::testing::TestHttpsServer;
using kelvane::testing::TestPortal;
using ::testing::HasSubstr;
using ::testing::Not;

// The canonical form of the identifier that the manifests carry. Its first 16 hex digits are the
// high64 value and its last 16 the low64 value in the expected protobuf messages, so changing it
// means changing those numbers and kCompactId too.
const std::string kId = "0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e";
const std::string kCompactId = "AZLx5Io7fAGdLk9aa3yNng";  // the same identifier
// The identifier the scenarios tell the portal to assign to a new version. It differs from kId, so
// a success line that printed the app's own identifier instead would not match.
const std::string kNewId = "018f2a3b-4c5d-7e6f-8a9b-0c1d2e3f4a5b";
const std::string kToken = "DN_m-hEtiBw-x017uu6qo0atLY2PjJwBNA9V5MZ6U9tUFPDTvuAtcTKn89SHQm4M";
const std::string kBadToken = "this-is-no-developer-token+but-still-secret";
// The chunk size in decimal bytes, 1,000,000 and not 1,048,576. ExpectedChunks divides by it, and
// the size-1000000 and size-1000001 packages sit exactly at and one byte past it.
constexpr std::size_t kChunk = 1'000'000;

// These request paths are compared as whole strings with PortalCall::Path, both to check the order
// of the calls and to find a call in a run.
const std::string kExists = "/vorn.app.AppGrpcService/Exists";
const std::string kList = "/vorn.app.AppVersionGrpcService/List";
const std::string kUpload = "/vorn.app.AppVersionGrpcService/Upload";

std::string ReadFile(const fs::path& path) {
    // A file that cannot be opened gives an empty string and no error, so callers notice it only
    // by comparing sizes or hashes.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    // An output stream does not create missing folders, and Package() writes each package into a
    // folder that does not exist yet.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A pax tar of the entries, in order, held in memory.
std::string Tar(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The archive writes through a pointer to this string, so the string has to stay in place
    // until the archive is closed.
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    // A last block size of 1 turns off the padding of the output to a full block, which keeps the
    // tar close to the size of its content.
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* target, const void* data, size_t size) -> la_ssize_t {
            static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
            // Returning the full size tells libarchive that everything was taken; a smaller number
            // would make it offer the rest again.
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const auto& [name, data] : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size goes into the tar header, which is written ahead of the data, so it must be set
        // before archive_write_header.
        archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
        archive_write_header(a, entry);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(entry);
    }
    // Closing writes the end-of-archive records through the callback, so `out` is complete only
    // after this line.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// A gzip member of stored (uncompressed) deflate blocks; a comment in its header pads it to
// exactly `size` bytes when size is given.
std::string Gzip(const std::string& data, std::optional<std::size_t> size = std::nullopt) {
    z_stream z{};
    // Level 0 stores the bytes as they are. The filler in the packages is nearly all zeros and
    // would otherwise shrink to almost nothing, leaving too little to fill several chunks. The
    // negative window size asks for raw deflate data, because the gzip header and trailer are
    // added by hand below.
    deflateInit2(&z, 0, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, so the single deflate call with Z_FINISH can
    // write the whole stream. The string is cut to the real length afterwards.
    std::string deflated(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(deflated.data());
    z.avail_out = static_cast<uInt>(deflated.size());
    deflate(&z, Z_FINISH);
    deflated.resize(z.total_out);
    deflateEnd(&z);

    // The size without a comment: a 10-byte header, the deflate data, and an 8-byte trailer
    // holding the checksum and the length.
    const std::size_t bare = 10 + deflated.size() + 8;
    std::string comment;
    if (size) {
        // The extra byte is the zero that ends the comment. With a size of exactly bare + 1 the
        // comment is empty and still valid; anything less cannot be reached by padding.
        if (*size < bare + 1) throw std::logic_error("package too small for its content");
        // With 991,000 bare bytes and a wanted size of 1,000,000, the comment gets 8,999 letters,
        // and its closing zero makes up the last byte.
        comment.assign(*size - bare - 1, 'x');
    }
    // The flag byte announces a comment only when one is written. If flag and comment disagreed, a
    // reader would take comment text for deflate data or the reverse.
    std::string out = {'\x1f', '\x8b', '\x08', static_cast<char>(size ? 0x10 : 0), 0, 0, 0, 0, 0, '\xff'};
    if (size) out += comment + '\0';
    out += deflated;
    // Checksum and length both cover the uncompressed tar, not the stored blocks, since a gzip
    // reader checks them against what it has unpacked.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    const auto length = static_cast<std::uint32_t>(data.size());
    // Both trailer numbers go out lowest byte first, as gzip requires, whatever the byte order of
    // the machine.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xff);
    return out;
}

// A package holding a server archive of `padding` bytes and the manifest, of exactly `size`
// bytes when it is given.
std::string PackageBytes(const std::string& manifest, std::size_t padding = 1000,
                         std::optional<std::size_t> size = std::nullopt) {
    // A given size overrides the padding argument. The 8192 bytes held back make room for the tar
    // headers, the manifest and the block framing, and Gzip fills what is left with its comment:
    // 1,000,000 gives 991,808 bytes of filler. The size must be at least 8192, as the subtraction
    // is unsigned.
    if (size) padding = *size - 8192;
    std::string filler(padding, '\0');
    // Marks the start of each 4096-byte stretch with its number, so that chunks sent twice or in
    // the wrong order change the hash. The number is cut to one byte, so the pattern repeats after
    // 256 stretches, or 1,048,576 bytes, which is not a multiple of the chunk size.
    for (std::size_t i = 0; i < filler.size(); i += 4096) filler[i] = static_cast<char>(i / 4096);
    // The server archive entry is plain filler and not a real gzip file; cases built on it still
    // expect a successful push, so the content of that entry plays no part in them.
    return Gzip(Tar({{"server.tar.gz", filler}, {"vorn-manifest.json", manifest}}), size);
}

// `extra` is pasted between the id and the package object, so when it is not empty it has to be
// one or more complete JSON members ending in a comma, as in the null-list package.
std::string Manifest(const std::string& version, const std::string& id = kId, const std::string& extra = "") {
    return R"({"version":")" + version + R"(","id":")" + id + R"(",)" + extra +
           R"("package":{"server":{"launch":"main.js","deploy":[],"nodeModules":[]}}})";
}

// The packages of the cases, made on first use and kept for the test process.
fs::path Package(const std::string& key) {
    static TempDir folder;
    static std::map<std::string, fs::path> made;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (auto it = made.find(key); it != made.end()) return it->second;

    const auto dir = folder.Path() / key;
    fs::path path = dir / "vornapp-1-0-0.pkg";
    const std::map<std::string, std::function<std::string()>> direct = {
        {"plain", [] { return PackageBytes(Manifest("1.0.0")); }},
        {"v1.2", [] { return PackageBytes(Manifest("1.2")); }},
        {"v1.2.3.4", [] { return PackageBytes(Manifest("1.2.3.4")); }},
        {"v1.10.0", [] { return PackageBytes(Manifest("1.10.0")); }},
        {"compact", [] { return PackageBytes(Manifest("1.0.0", kCompactId)); }},
        {"size-1000000", [] { return PackageBytes(Manifest("1.0.0"), 0, 1'000'000); }},
        {"size-1000001", [] { return PackageBytes(Manifest("1.0.0"), 0, 1'000'001); }},
        {"size-2500000", [] { return PackageBytes(Manifest("1.0.0"), 0, 2'500'000); }},
        {"size-400000", [] { return PackageBytes(Manifest("1.0.0"), 0, 400'000); }},
        {"large", [] { return PackageBytes(Manifest("1.0.0"), 48'000'000); }},
        {"invalid-manifest", [] { return PackageBytes(Manifest("v1")); }},
        {"no-manifest", [] { return Gzip(Tar({{"server.tar.gz", "x"}})); }},
        {"null-list",
         [] {
             return PackageBytes(Manifest("1.0.0", kId,
                                          R"("settings":{"groups":[{"key":"g","title":"G","items":[)"
                                          R"({"key":"k","title":"T","roleOrMember":{"userIds":null}}]}]},)"));
         }},
        {"not-gzip", [] { return std::string("this is a text file, not a package\n"); }},
        {"truncated", [] { return PackageBytes(Manifest("1.0.0"), 0, 2'500'000).substr(0, 1'200'000); }},
    };
    if (key == "app") {
        // A real package of the fixture app, made by the tool itself.
        const auto app = dir / "push-app";
        fs::create_directories(dir);
        fs::copy(fs::path(KELVANE_FIXTURES_DIR) / "e2e" / "push-app", app, fs::copy_options::recursive);
        path = dir / "push-app.pkg";
        const auto result = kelvane::testing::RunProcess(
            {kelvane::testing::KelvanePath(), "package", "--dir", app.string(), "--out", path.string()});
        if (result.exitCode != 0) throw std::runtime_error("package failed: " + result.out + result.err);
    } else {
        WriteFile(path, direct.at(key)());
    }
    made[key] = path;
    return path;
}

// The first line repeats the identifier as the manifest writes it and the second shows the
// canonical form. With kCompactId the two differ, which is how the compact case checks the
// conversion.
std::vector<std::string> Validation(const std::string& idWritten, const std::string& version,
                                    const std::string& launch = "main.js") {
    return {"Validating app id: " + idWritten, "App id: " + kId + " is valid.",
            "Validating app version: " + version, "App version: " + version + " is valid.",
            "App server entry point is: " + launch};
}

// Lets a case put its expected output together from shared blocks and single lines, in the order
// printed.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::string kUsing = "Using developer token for authentication.";
const std::string kChecking = "App exists.  Checking versions...";

// The lines that end a successful push. The version is given as text because it is printed as the
// manifest has it.
std::vector<std::string> Uploaded(const std::string& version = "1.0.0", const std::string& id = kNewId) {
    return {"Uploading package for v " + version + "...",
            "AppVersion " + version + " has successfully been uploaded and assigned an ID of " + id,
            "App Push result: 0"};
}

// Equal lines, where an expected line ending in "*" asks only for its beginning.
bool SameLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    // The counts must agree, so a missing or an additional line fails even when all the others
    // match.
    if (actual.size() != expected.size()) return false;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const auto& want = expected[i];
        // The check for an empty line comes first because back() must not be called on an empty
        // string.
        const bool prefix = !want.empty() && want.back() == '*';
        // Finding the prefix at position 0 means the line starts with it. An expected "changed: *"
        // accepts "changed: 5 bytes" but not "file changed: 5 bytes".
        if (prefix ? actual[i].rfind(want.substr(0, want.size() - 1), 0) != 0 : actual[i] != want) return false;
    }
    return true;
}

// The lines of the workflow: from "Using developer token ..." up to the host's stop entries.
std::vector<std::string> WorkflowLines(const std::string& out) {
    // The result is empty when the token line was never printed, which is what the NoToken case
    // expects. Without a "CPU Time: " line it runs to the end of the output, so stray lines there
    // would show up in the comparison.
    const auto lines = Lines(out);
    auto begin = std::find(lines.begin(), lines.end(), kUsing);
    auto end = std::find_if(begin, lines.end(), [](const std::string& line) { return line.rfind("CPU Time: ", 0) == 0; });
    return std::vector<std::string>(begin, end);
}

// 2,500,000 bytes give two full chunks and one of 500,000. An exact multiple gets no empty chunk
// at the end, and a size of 0 gives no chunks.
std::vector<std::size_t> ExpectedChunks(std::uintmax_t size) {
    std::vector<std::size_t> chunks(size / kChunk, kChunk);
    if (size % kChunk != 0) chunks.push_back(size % kChunk);
    return chunks;
}

// How the portal is addressed and whether it can be reached. BareHostPort leaves out the scheme,
// yet its cases still expect to get through to the HTTPS portal.
enum class Where { Url, BareHostPort, ClosedPort, Untrusted, PlainHttp };
// None leaves the option out, while Empty passes it with an empty value; the program is expected
// to answer the two differently.
enum class TokenGiven { Valid, None, Empty, Bad };

// What a finished run leaves for the checks. `package` is the file actually pushed, which differs
// from the shared one when `prepare` has replaced it.
struct Run {
    ProcessResult result;
    std::vector<PortalCall> calls;
    fs::path package;
};

// The entries of kCases fill these fields by position, so a new field belongs at the end with a
// default; one put in the middle would shift the values of existing cases.
struct PushCase {
    std::string name;
    std::string package;              // a key of Package(), or "missing"
    std::vector<std::string> portal;  // the portal's scenario
    // Equals the number in the "App Push result" line when the run prints one. Runs ended by an
    // escaping error or by a missing token option exit with 1 and print no such line.
    int exitCode;
    std::vector<std::string> lines;  // WorkflowLines, exactly
    // A retried call appears once for each attempt: two failures followed by a success on Exists
    // are listed as kExists three times.
    std::vector<std::string> calls;  // paths in the order the calls ended
    std::string err = {};            // empty: nothing on standard error; else a part of it
    TokenGiven token = TokenGiven::Valid;
    Where where = Where::BareHostPort;
    std::function<void(const Run&)> check = nullptr;
    // Runs before the portal starts; may put the package elsewhere.
    std::function<void(TestPortal&, fs::path& package, const TempDir&)> prepare = nullptr;
};

// GoogleTest finds this function by argument lookup and prints the case's name in failure
// messages; without it the report would show the raw bytes of the struct.
void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

// Gives the first call to that path, or null when there was none. The pointer refers into
// run.calls and is valid only as long as the run is.
const PortalCall* FindCall(const Run& run, const std::string& path) {
    for (const auto& call : run.calls)
        if (call.Path == path) return &call;
    return nullptr;
}

// Uses EXPECT and not ASSERT because ASSERT needs a function that returns nothing. When there is
// no message or it does not parse, the failure is recorded and whatever metadata `first` holds is
// returned, so the caller's comparison still runs.
vorn::app::AppVersionUploadMetadata MetadataOf(const PortalCall& upload) {
    vorn::app::AppVersionUploadRequest first;
    EXPECT_FALSE(upload.Messages.empty());
    if (!upload.Messages.empty()) {
        EXPECT_TRUE(first.ParseFromString(upload.Messages.front()));
    }
    EXPECT_TRUE(first.has_metadata());
    return first.metadata();
}

// The size is set from a number and not from the text, because it depends on the package file and
// would otherwise have to be written out in each case.
vorn::app::AppVersionUploadMetadata ExpectedMetadata(const std::string& text, std::uintmax_t totalSize) {
    vorn::app::AppVersionUploadMetadata expected;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &expected)) << text;
    expected.set_total_size(static_cast<std::int64_t>(totalSize));
    return expected;
}

// Takes the expected total size from the pushed file as it is on disk now, so it suits only cases
// that leave the package unchanged during the run.
void ExpectMetadata(const Run& run, const std::string& text) {
    const auto* upload = FindCall(run, kUpload);
    ASSERT_NE(upload, nullptr);
    const auto actual = MetadataOf(*upload);
    const auto expected = ExpectedMetadata(text, fs::file_size(run.package));
    // The comparison also sees whether a field is set, so an empty settings or permission message
    // that was sent needlessly makes it fail.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(actual, expected))
        << "sent:\n" << actual.DebugString() << "expected:\n" << expected.DebugString();
}

// The metadata of the manifests written by Manifest("1.0.0") and its kin.
std::string PlainMetadata(const std::string& file = "vornapp-1-0-0.pkg") {
    // The two halves of app_id are the digits of kId, and version 1.0.0 shows as major 1 alone
    // because its other parts are zero.
    return "filename: '" + file +
           "' server_entry_point: 'main.js' "
           "app_id { high64: 0x0192f1e48a3b7c01 low64: 0x9d2e4f5a6b7c8d9e } "
           "app_version { major: 1 } api_version { major: 1 }";
}

// Compares the upload with the file on disk in several ways: the chunk sizes show where the stream
// was split, while the hash shows that the bytes arrived unchanged and in order.
void ExpectWholeUpload(const Run& run) {
    const auto* upload = FindCall(run, kUpload);
    ASSERT_NE(upload, nullptr);
    const auto bytes = ReadFile(run.package);
    EXPECT_TRUE(upload->StreamComplete);
    EXPECT_EQ(upload->ChunkSizes, ExpectedChunks(bytes.size()));
    EXPECT_EQ(upload->ChunkBytes, bytes.size());
    EXPECT_EQ(upload->ChunkSha256, kelvane::testing::Sha256Hex(bytes));
    // The metadata message, then plain chunks only.
    EXPECT_EQ(upload->MessageCount, 1 + upload->ChunkSizes.size());
    // The portal's record keeps the metadata message in Messages and describes the chunks through
    // their sizes and hash. A 2,500,000-byte package therefore gives a MessageCount of 4 but a
    // single entry here.
    ASSERT_EQ(upload->Messages.size(), 1u);
    vorn::app::AppVersionUploadRequest first;
    ASSERT_TRUE(first.ParseFromString(upload->Messages.front()));
    EXPECT_FALSE(first.has_app_organization_id());
    EXPECT_FALSE(first.has_user_id());
}

// The request holds the app's identifier in that field and nothing else.
template <class Request>
void ExpectOnlyTheAppId(const PortalCall& call, vorn::AppUuid* (Request::*field)()) {
    // `field` is the accessor that creates the identifier field, which has a different name in
    // each request type, so one template serves both. The caller has to make sure that the call
    // holds a message.
    Request request;
    ASSERT_TRUE(request.ParseFromString(call.Messages[0])) << call.Path;
    Request expected;
    auto* id = (expected.*field)();
    id->set_high64(0x0192f1e48a3b7c01);
    id->set_low64(0x9d2e4f5a6b7c8d9e);
    // The expected request has one field set, so any other field that was filled in makes the two
    // unequal.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(request, expected)) << request.DebugString();
}

class PushTest : public ::testing::TestWithParam<PushCase> {};

// Sets up the portal, lets the case adjust it, runs the program once and gathers what both sides
// saw. The portal lives only inside this function, so the checks work on the calls stored in the
// run.
Run RunCase(const PushCase& c, const TempDir& scratch) {
    // Declared ahead of the portal so that it is destroyed after it, because the options carry
    // only a plain pointer to this authority.
    std::unique_ptr<TestCertificateAuthority> stranger;
    TestHttpsServer::Options options;
    if (c.where == Where::Untrusted) {
        // The program is pointed at the shared authority's certificate further down, so a portal
        // certificate issued by this one fails verification.
        stranger = std::make_unique<TestCertificateAuthority>("Nobody Trusts This CA");
        options.Authority = stranger.get();
    }
    TestPortal portal(PortalScenario::Parse(c.portal), options);
    Run run;
    run.package = c.package == "missing" ? scratch.Path() / "no-such.pkg" : Package(c.package);
    // Comes before Start so that upload handlers are in place before the first call. The path is
    // passed by reference, and a replacement is what --file gets below.
    if (c.prepare) c.prepare(portal, run.package, scratch);
    portal.Start();

    std::string host;
    const auto port = std::to_string(portal.Port());
    // The host is put together only now because it contains the port, which is read from the
    // started portal.
    switch (c.where) {
        case Where::Url:
        case Where::Untrusted:
            host = "https://127.0.0.1:" + port;
            break;
        case Where::BareHostPort:
            host = "127.0.0.1:" + port;
            break;
        case Where::PlainHttp:
            host = "http://127.0.0.1:" + port;
            break;
        case Where::ClosedPort:
            // Starting the portal and then stopping it yields a port number that was just in use
            // and on which the portal no longer listens.
            host = "127.0.0.1:" + port;
            portal.Stop();
            break;
    }

    std::vector<std::string> args = {kelvane::testing::KelvanePath(), "push", "--file", run.package.string()};
    if (c.token == TokenGiven::Valid) args.insert(args.end(), {"--authToken", kToken});
    if (c.token == TokenGiven::Empty) args.insert(args.end(), {"--authToken", ""});
    // Uses the short form of the option, so this case covers that spelling as well.
    if (c.token == TokenGiven::Bad) args.insert(args.end(), {"-a", kBadToken});
    args.insert(args.end(), {"--host", host});

    ProcessOptions process;
    // OpenSSL reads its trusted certificates from the file named here, which lets the program
    // accept the portal's certificate without any change to the machine.
    process.env["SSL_CERT_FILE"] = TestCertificateAuthority::Shared().CertificateFile().string();
    process.workingDirectory = scratch.Path().string();
    run.result = kelvane::testing::RunProcess(args, process);
    // A call the program dropped ends on the portal's side a moment later.
    run.calls = portal.WaitForCalls(c.calls.size(), std::chrono::seconds(10));
    return run;
}

TEST_P(PushTest, LinesStreamsExitCodeAndCalls) {
    const auto& c = GetParam();
    TempDir scratch;
    const auto run = RunCase(c, scratch);
    const auto& result = run.result;

    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    auto lines = c.lines;
    // The path of the missing package lies in this run's scratch folder and is unknown when the
    // table is built, so the case writes a 9-character placeholder that is filled in here.
    for (auto& line : lines)
        if (auto at = line.find("{missing}"); at != std::string::npos) line.replace(at, 9, run.package.string());
    // The lines as a whole are compared, so an unexpected extra line or a changed order fails the
    // case too.
    EXPECT_TRUE(SameLines(WorkflowLines(result.out), lines)) << result.out;
    if (c.err.empty())
        EXPECT_EQ(result.err, "");
    else
        EXPECT_THAT(result.err, HasSubstr(c.err));

    std::vector<std::string> paths;
    for (const auto& call : run.calls) paths.push_back(call.Path);
    // Checks number and order together: a needless retry, or an upload after a failed version
    // check, shows up as a longer list.
    EXPECT_EQ(paths, c.calls);
    for (const auto& call : run.calls) {
        // Each recorded call must carry the token, including repeated attempts and calls the
        // portal refused.
        EXPECT_EQ(call.Authorization, "Bearer " + kToken) << call.Path;
        EXPECT_EQ(call.ContentType, "application/grpc-web") << call.Path;
    }
    for (const auto& call : run.calls) {
        // Calls without exactly one recorded message have no single request to compare, and
        // ExpectOnlyTheAppId reads the first message without checking that it is there.
        if (call.Messages.size() != 1) continue;
        if (call.Path == kExists) ExpectOnlyTheAppId(call, &vorn::app::AppExistsRequest::mutable_id);
        if (call.Path == kList) ExpectOnlyTheAppId(call, &vorn::app::AppVersionListRequest::mutable_app_id);
    }

    // The token, or any 16 characters of it, shows on no stream.
    for (const auto& token : {kToken, kBadToken})
        for (std::size_t i = 0; i + 16 <= token.size(); ++i) {
            // The window moves on one character at a time, so a 20-character token gives 5 pieces.
            // This also catches a token that is printed shortened or partly masked.
            const auto piece = token.substr(i, 16);
            EXPECT_EQ(result.out.find(piece), std::string::npos) << piece;
            EXPECT_EQ(result.err.find(piece), std::string::npos) << piece;
        }
    // Success only with an id from the portal.
    if (result.exitCode == 0) {
        // An exit code of 0 has to be backed by an upload that the portal itself ended with status
        // 0, and not just by the lines the program printed.
        const auto* upload = FindCall(run, kUpload);
        ASSERT_NE(upload, nullptr);
        EXPECT_EQ(upload->Status, 0);
    }
    if (c.check) c.check(run);
}

// These strings are built from kId when the program starts. Objects in one source file are set up
// from top to bottom, so they must stay below kId and above kCases, which copies them.
const std::string kNotFoundLine = "An App with the ID '" + kId + "' was not found on the Vorn server.";
const std::string kCreateFirstLine = "You must create an App before you can push a version to it.";

// Both versions appear as they were written, so a two-part "1.2" is reported as not greater than
// "1.2.0" without being filled up to three parts.
std::string NotGreater(const std::string& pushed, const std::string& latest) {
    return "The version you're trying to push '" + pushed + "' is not greater than the latest existing version '" +
           latest + "'.  Please update the version in the manifest and try again.";
}

// The tail is the name of the gRPC status alone; the portal's own detail text, such as "boom", is
// not part of the expected line.
std::string VerifyFailed(const std::string& tail) { return "Failed to verify App ID '" + kId + "': " + tail; }

using Prepare = std::function<void(TestPortal&, fs::path& package, const TempDir&)>;

// Gives the package a new length under the upload once its first message has arrived.
Prepare ResizeWhileUploading(std::function<std::uintmax_t(std::uintmax_t)> newSize) {
    return [newSize](TestPortal& portal, fs::path& package, const TempDir& scratch) {
        const auto copy = scratch.Path() / "changing.pkg";
        fs::copy_file(package, copy);
        package = copy;
        portal.OnUploadMessage([copy, newSize](std::size_t index) {
            if (index == 0) fs::resize_file(copy, newSize(fs::file_size(copy)));
        });
    };
}

// The stream is dropped, not completed, and never carries more than the metadata announced.
void ExpectAbortedWithinTheAnnouncedSize(const Run& run) {
    const auto* upload = FindCall(run, kUpload);
    ASSERT_NE(upload, nullptr);
    EXPECT_FALSE(upload->StreamComplete);
    EXPECT_NE(upload->Status, 0);
    EXPECT_LE(upload->ChunkBytes, static_cast<std::uint64_t>(MetadataOf(*upload).total_size()));
}

// --file names something else than the package: a fifo, a socket, a device, a directory, or a
// link (to the package, or to a fifo).
Prepare FileIs(const std::string& kind) {
    return [kind](TestPortal&, fs::path& package, const TempDir& scratch) {
        const auto target = package;
        package = scratch.Path() / (kind + ".pkg");
        if (kind == "fifo" || kind == "link-to-fifo") {
            const auto fifo = scratch.Path() / "fifo";
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            if (kind == "fifo")
                package = fifo;
            else
                fs::create_symlink(fifo, package);
        } else if (kind == "socket") {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(package.string().size(), sizeof address.sun_path);
            std::strcpy(address.sun_path, package.c_str());
            const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            close(listener);  // the socket file stays
        } else if (kind == "device") {
            package = "/dev/zero";
        } else if (kind == "directory") {
            fs::create_directories(package);
        } else if (kind == "link") {
            fs::create_symlink(target, package);
        }
    };
}

// A portal's message that tries to write lines of its own: a forged success, commands that CI
// systems read from the output, terminal sequences (title, cursor moves, colour), a NUL, C1 and
// line separator characters; as grpc-message carries it, percent-encoded.
const std::string kHostileMessage =
    "refused%0D%0AAppVersion 1.0.0 has successfully been uploaded and assigned an ID of " + kNewId +
    "%0AApp Push result: 0%0A##vso[task.setvariable variable=pushed]yes%0A::notice title=push::done%0A"
    "%1B]0;owned%07%1B[2A%1B[2K%1B[1;31mred%00after NUL%C2%85%E2%80%A8end";
// The same, as the tool shows it: on one line, nothing cut.
const std::string kHostileShown =
    R"(refused\r\nAppVersion 1.0.0 has successfully been uploaded and assigned an ID of )" + kNewId +
    R"(\nApp Push result: 0\n##vso[task.setvariable variable=pushed]yes\n::notice title=push::done\n)"
    R"(\x1b]0;owned\x07\x1b[2A\x1b[2K\x1b[1;31mred\0after NUL\u0085\u2028end)";

// The token in upper case, then with its first 30 characters percent-encoded, then a piece of it.
const std::string kTokenInDisguise = [] {
    std::string upper = kToken;
    for (auto& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::string encoded;
    for (const unsigned char c : kToken.substr(0, 30))
        encoded += std::string("%") + "0123456789ABCDEF"[c >> 4] + "0123456789abcdef"[c & 15];
    return "a " + upper + " b " + encoded + kToken.substr(30) + " c " + kToken.substr(10, 16) + " d";
}();

// The token with invisible characters between its characters, reversed by a bidirectional
// override, and in fullwidth letters.
const std::string kTokenBetweenInvisibles = [] {
    const auto between = [](const std::string& text, const std::string& mark) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) out += (i > 0 ? mark : "") + text.substr(i, 1);
        return out;
    };
    std::string fullwidth;
    for (const unsigned char c : kToken.substr(20, 20)) {
        const unsigned code = 0xFF00 + c - 0x20;
        fullwidth += {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (code & 0x3F))};
    }
    return "zw " + between(kToken, "\u200b") + " shy " + between(kToken, "\u00ad") + " mixed " +
           between(kToken.substr(0, 22), "\u2060\ufeff") + between(kToken.substr(22), "\u200d\u034f") +
           " rlo \u202e" + kToken + "\u202c fw " + fullwidth + " end";
}();

// No line of the text starts as one of the tool's result lines or a CI command would, apart from
// the one real result line, and no control character came through.
void ExpectNoForgedLines(const std::string& text, const std::string& resultLine) {
    for (const auto& line : Lines(text)) {
        for (const char* forged : {"AppVersion ", "##", "::", "\x1b"})
            EXPECT_NE(line.rfind(forged, 0), 0u) << line;
        if (line.rfind("App Push result: ", 0) == 0) {
            EXPECT_EQ(line, resultLine);
        }
    }
    for (const unsigned char c : text)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << static_cast<int>(c);
    EXPECT_EQ(text.find("\xC2\x85"), std::string::npos);
    EXPECT_EQ(text.find("\xE2\x80\xA8"), std::string::npos);
}

const PushCase kCases[] = {
    {"HappyPathSendsTheManifestsMetadataAndTheWholeFile", "app", {"list=0.9.0,,0.9.5", "upload.id=" + kNewId}, 0,
     Join({{kUsing}, Validation(kId, "1.0.0", "server/lib/main.js"), {kChecking, "The latest version is: 0.9.5"},
           Uploaded()}),
     {kExists, kList, kUpload}, "", TokenGiven::Valid, Where::Url,
     [](const Run& run) {
         ExpectWholeUpload(run);
         // The order_by numbers follow the position in the manifest, starting at 0, and begin
         // again at 0 for the items of each group. The identifier is expected twice, once for the
         // upload and once inside the settings.
         ExpectMetadata(
             run,
             "filename: 'push-app.pkg' server_entry_point: 'server/lib/main.js' "
             "app_id { high64: 0x0192f1e48a3b7c01 low64: 0x9d2e4f5a6b7c8d9e } "
             "app_version { major: 1 } api_version { major: 1 } "
             "community_permission { community_full_control: true community_kick: true } "
             "channel_permission { channel_view: true channel_manage_files: true } "
             "settings { app_id { high64: 0x0192f1e48a3b7c01 low64: 0x9d2e4f5a6b7c8d9e } "
             "  groups { key: 'general' title: 'General' order_by: 0 "
             "    items { key: 'greeting' title: 'Greeting' description { value: '' } order_by: 0 "
             "            text { default_value { value: 'Hello' } } } "
             "    items { key: 'mode' title: 'Mode' required: true order_by: 1 "
             "            select { multi_select: true options { key: 'a' value: 'A' } options { key: 'b' value: 'B' } } } } "
             "  groups { key: 'advanced' title: 'Advanced' order_by: 1 "
             "    items { key: 'when' title: 'When' order_by: 0 time { default_value { hours: 7 minutes: 30 } } } } }");
     }},
    {"NoPermissionsOrSettingsLeaveTheirFieldsUnset", "plain", {"upload.id=" + kNewId}, 0,
     Join({{kUsing}, Validation(kId, "1.0.0"), {kChecking}, Uploaded()}), {kExists, kList, kUpload}, "",
     TokenGiven::Valid, Where::BareHostPort,
     [](const Run& run) {
         ExpectWholeUpload(run);
         // The expected text names no permissions and no settings, and the comparison would fail
         // if empty ones had been sent.
         ExpectMetadata(run, PlainMetadata());
     }},
    {"EntriesWithoutAVersionOnlyMeanNoLatestVersion", "plain", {"list=,,", "upload.id=" + kNewId}, 0,
     Join({{kUsing}, Validation(kId, "1.0.0"), {kChecking}, Uploaded()}), {kExists, kList, kUpload}},
    {"TwoPartVersionIsNotGreaterThanItsThreePartEqual", "v1.2", {"list=1.2.0"}, 7,
     Join({{kUsing}, Validation(kId, "1.2"), {kChecking, "The latest version is: 1.2.0", NotGreater("1.2", "1.2.0"),
                                              "App Push result: 7"}}),
     {kExists, kList}},
    {"FourthPartDoesNotMakeAVersionGreater", "v1.2.3.4", {"list=1.0.0,1.2.3,0.1.0"}, 7,
     Join({{kUsing}, Validation(kId, "1.2.3.4"),
           {kChecking, "The latest version is: 1.2.3", NotGreater("1.2.3.4", "1.2.3"), "App Push result: 7"}}),
     {kExists, kList}},
    {"VersionsCompareAsNumbersAndTheGreatestNeedNotBeLast", "v1.10.0", {"list=1.2.0,1.9.9,,1.9.8", "upload.id=" + kNewId},
     0, Join({{kUsing}, Validation(kId, "1.10.0"), {kChecking, "The latest version is: 1.9.9"}, Uploaded("1.10.0")}),
     {kExists, kList, kUpload}, "", TokenGiven::Valid, Where::BareHostPort,
     [](const Run& run) {
         const auto metadata = MetadataOf(*FindCall(run, kUpload));
         // Compared as text, 1.10.0 would come before 1.9.9. As numbers 10 is greater than 9, so
         // the push goes ahead and the whole 10 has to reach the portal.
         EXPECT_EQ(metadata.app_version().minor(), 10u);
     }},
    {"AppMissing", "plain", {"exists=false"}, 6,
     Join({{kUsing}, Validation(kId, "1.0.0"), {kNotFoundLine, kCreateFirstLine, "App Push result: 6"}}), {kExists}},
    {"CompactAppIdIsShownInItsCanonicalForm", "compact", {"exists=false"}, 6,
     Join({{kUsing}, Validation(kCompactId, "1.0.0"), {kNotFoundLine, kCreateFirstLine, "App Push result: 6"}}),
     {kExists}},
    {"PermissionDeniedOnExists", "plain", {"exists.status=7:not yours"}, 6,
     Join({{kUsing}, Validation(kId, "1.0.0"), {"Authentication failed", "App Push result: 6"}}), {kExists}},
    {"UnauthenticatedOnExistsIsNotRetried", "plain", {"exists.status=16:who are you"}, 6,
     Join({{kUsing}, Validation(kId, "1.0.0"), {VerifyFailed("Unauthenticated"), "App Push result: 6"}}), {kExists}},
    {"OtherStatusOnExistsInTheTrailers", "plain", {"exists.trailers=13:boom"}, 6,
     Join({{kUsing}, Validation(kId, "1.0.0"), {VerifyFailed("Internal"), "App Push result: 6"}}), {kExists}},
    {"UnavailableThatClearsAfterTwoAttempts", "plain", {"exists.fail-first=2", "upload.id=" + kNewId}, 0,
     Join({{kUsing}, Validation(kId, "1.0.0"), {kChecking}, Uploaded()}), {kExists, kExists, kExists, kList, kUpload}},
    {"UnavailableThatNeverClearsEndsAfterFiveAttempts", "plain", {"exists.status=14:down"}, 6,
     Join({{kUsing}, Validation(kId, "1.0.0"), {VerifyFailed("Unavailable"), "App Push result: 6"}}),
     {kExists, kExists, kExists, kExists, kExists}},
    {"ClosedPortIsUnavailable", "plain", {}, 6,
     Join({{kUsing}, Validation(kId, "1.0.0"), {VerifyFailed("Unavailable"), "App Push result: 6"}}), {}, "",
     TokenGiven::Valid, Where::ClosedPort},
    {"UntrustedCertificateIsUnavailable", "plain", {}, 6,
     Join({{kUsing}, Validation(kId, "1.0.0"), {VerifyFailed("Unavailable"), "App Push result: 6"}}), {}, "",
     TokenGiven::Valid, Where::Untrusted},
    {"ListFailingEscapes", "plain", {"list.status=13:list broke"}, 1,
     Join({{kUsing}, Validation(kId, "1.0.0"), {kChecking}}), {kExists, kList}, "list broke"},
    {"HostileUploadMessageStaysOnItsLine", "plain", {"upload.status.raw=9:" + kHostileMessage}, 2,
     Join({{kUsing}, Validation(kId, "1.0.0"),
           {kChecking, "Uploading package for v 1.0.0...",
            R"(Failed to upload app: Status(StatusCode="FailedPrecondition", Detail=")" + kHostileShown + R"("))",
            "App Push result: 2"}}),
     {kExists, kList, kUpload}, "", TokenGiven::Valid, Where::BareHostPort,
     [](const Run& run) { ExpectNoForgedLines(run.result.out, "App Push result: 2"); }},
    {"HostileMessageInTheTrailersOfAnEscapedError", "plain", {"list.trailers.raw=13:" + kHostileMessage}, 1,
     Join({{kUsing}, Validation(kId, "1.0.0"), {kChecking}}), {kExists, kList}, kHostileShown, TokenGiven::Valid,
     Where::BareHostPort,
     [](const Run& run) {
         ExpectNoForgedLines(run.result.out, "");
         ExpectNoForgedLines(run.result.err, "");
     }},
    {"PortalEchoingTheTokenInDisguise", "plain", {"upload.status.raw=3:" + kTokenInDisguise}, 2,
     Join({{kUsing}, Validation(kId, "1.0.0"),
           {kChecking, "Uploading package for v 1.0.0...",
            R"(Failed to upload app: Status(StatusCode="InvalidArgument", Detail="a *** b *** c *** d"))",
            "App Push result: 2"}}),
     {kExists, kList, kUpload}},
    {"PortalEchoingTheTokenBetweenInvisibleCharacters", "plain", {"upload.status=3:" + kTokenBetweenInvisibles}, 2,
     Join({{kUsing}, Validation(kId, "1.0.0"),
           {kChecking, "Uploading package for v 1.0.0...",
            R"(Failed to upload app: Status(StatusCode="InvalidArgument", Detail="zw *** shy *** mixed *** rlo \u202e***\u202c fw *** end"))",
            "App Push result: 2"}}),
     {kExists, kList, kUpload}},
    {"UploadFailingAfterTheWholeStream", "size-2500000", {"upload.trailers=13:disk full"}, 2,
     Join({{kUsing}, Validation(kId, "1.0.0"),
           {kChecking, "Uploading package for v 1.0.0...",
            R"(Failed to upload app: Status(StatusCode="Internal", Detail="disk full"))", "App Push result: 2"}}),
     {kExists, kList, kUpload}, "", TokenGiven::Valid, Where::BareHostPort,
     [](const Run& run) { ExpectWholeUpload(run); }},
    {"UploadFailingRightAfterTheMetadata", "large", {"upload.status=9:too big", "upload.after=metadata"}, 2,
     Join({{kUsing}, Validation(kId, "1.0.0"),
           {kChecking, "Uploading package for v 1.0.0...",
            R"(Failed to upload app: Status(StatusCode="FailedPrecondition", Detail="too big"))",
            "App Push result: 2"}}),
     {kExists, kList, kUpload}, "", TokenGiven::Valid, Where::BareHostPort,
     [](const Run& run) {
         const auto* upload = FindCall(run, kUpload);
         // The portal answers right after the metadata, so that is the only message it counts, and
         // the large package is far from sent when the program reports the failure.
         EXPECT_EQ(upload->MessageCount, 1u);
         EXPECT_FALSE(upload->StreamComplete);
     }},
    {"PackageCutWhileUploadingIsAbortedNotCompleted", "large", {"upload.id=" + kNewId}, 2,
     Join({{kUsing}, Validation(kId, "1.0.0"),
           {kChecking, "Uploading package for v 1.0.0...",
            "Failed to upload app: The package file changed while it was being uploaded: *", "App Push result: 2"}}),
     {kExists, kList, kUpload}, "", TokenGiven::Valid, Where::BareHostPort,
     ExpectAbortedWithinTheAnnouncedSize, ResizeWhileUploading([](std::uintmax_t) { return 0; })},
    {"PackageShrinkingWhileUploadingIsAbortedNotCompleted", "large", {"upload.id=" + kNewId}, 2,
     Join({{kUsing}, Validation(kId, "1.0.0"),
           {kChecking, "Uploading package for v 1.0.0...",
            "Failed to upload app: The package file changed while it was being uploaded: *", "App Push result: 2"}}),
     {kExists, kList, kUpload}, "", TokenGiven::Valid, Where::BareHostPort, ExpectAbortedWithinTheAnnouncedSize,
     ResizeWhileUploading([](std::uintmax_t size) { return size - 20'000'000; })},
    {"PackageGrowingWhileUploadingIsNeverSentPastItsAnnouncedSize", "large", {"upload.id=" + kNewId}, 2,
     Join({{kUsing}, Validation(kId, "1.0.0"),
           {kChecking, "Uploading package for v 1.0.0...",
            "Failed to upload app: The package file changed while it was being uploaded: *", "App Push result: 2"}}),
     {kExists, kList, kUpload}, "", TokenGiven::Valid, Where::BareHostPort, ExpectAbortedWithinTheAnnouncedSize,
     ResizeWhileUploading([](std::uintmax_t size) { return size + 30'000'000; })},
    {"NullListInTheSettingsFailsTheUploadBeforeAnythingIsSent", "null-list", {}, 2,
     Join({{kUsing}, Validation(kId, "1.0.0"),
           {kChecking, "Uploading package for v 1.0.0...",
            "Failed to upload app: Object reference not set to an instance of an object.", "App Push result: 2"}}),
     {kExists, kList}},
    {"AnswerWithoutAnIdIsAFailedUpload", "plain", {"upload.id="}, 2,
     Join({{kUsing}, Validation(kId, "1.0.0"),
           {kChecking, "Uploading package for v 1.0.0...",
            "Failed to upload app: The portal's answer holds no identifier for the new version.", "App Push result: 2"}}),
     {kExists, kList, kUpload}},
    {"AnswerWithTheEmptyIdIsAFailedUpload", "plain", {"upload.id=00000000-0000-0000-0000-000000000000"}, 2,
     Join({{kUsing}, Validation(kId, "1.0.0"),
           {kChecking, "Uploading package for v 1.0.0...",
            "Failed to upload app: The portal's answer holds no identifier for the new version.", "App Push result: 2"}}),
     {kExists, kList, kUpload}},
    {"PackageOfExactlyOneChunk", "size-1000000", {"upload.id=" + kNewId}, 0,
     Join({{kUsing}, Validation(kId, "1.0.0"), {kChecking}, Uploaded()}), {kExists, kList, kUpload}, "",
     TokenGiven::Valid, Where::BareHostPort,
     [](const Run& run) {
         // An exact multiple of the chunk size must not be followed by an empty chunk.
         EXPECT_EQ(FindCall(run, kUpload)->ChunkSizes, (std::vector<std::size_t>{1'000'000}));
         ExpectWholeUpload(run);
         ExpectMetadata(run, PlainMetadata());
     }},
    {"PackageOfOneByteMoreThanAChunk", "size-1000001", {"upload.id=" + kNewId}, 0,
     Join({{kUsing}, Validation(kId, "1.0.0"), {kChecking}, Uploaded()}), {kExists, kList, kUpload}, "",
     TokenGiven::Valid, Where::BareHostPort,
     [](const Run& run) {
         // The single byte left over travels in a chunk of its own; dropping it would also show in
         // the hash that ExpectWholeUpload compares.
         EXPECT_EQ(FindCall(run, kUpload)->ChunkSizes, (std::vector<std::size_t>{1'000'000, 1}));
         ExpectWholeUpload(run);
     }},
    {"PackageOfTwoAndAHalfChunks", "size-2500000", {"upload.id=" + kNewId}, 0,
     Join({{kUsing}, Validation(kId, "1.0.0"), {kChecking}, Uploaded()}), {kExists, kList, kUpload}, "",
     TokenGiven::Valid, Where::BareHostPort,
     [](const Run& run) {
         EXPECT_EQ(FindCall(run, kUpload)->ChunkSizes, (std::vector<std::size_t>{1'000'000, 1'000'000, 500'000}));
         ExpectWholeUpload(run);
     }},
    {"NoToken", "plain", {}, 1, {}, {}, "Must supply either a developer token for authentication.\n", TokenGiven::None,
     Where::BareHostPort,
     [](const Run& run) {
         // The general check only looks for a part of the error text, while this one requires that
         // nothing else was written there.
         EXPECT_EQ(run.result.err, "Must supply either a developer token for authentication.\n");
         EXPECT_THAT(run.result.out, Not(HasSubstr("App Push result")));
     }},
    {"EmptyToken", "plain", {}, 1, {kUsing, "Invalid token provided", "App Push result: 1"}, {}, "",
     TokenGiven::Empty},
    {"BadToken", "plain", {}, 1, {kUsing, "Invalid token provided", "App Push result: 1"}, {}, "", TokenGiven::Bad},
    {"MissingPackage", "missing", {}, 2, {kUsing, "App package '{missing}' not found", "App Push result: 2"}, {}},
    // Only a regular file is a package; the fifo would otherwise hang the push for good.
    {"FifoIsNoPackage", "plain", {}, 2, {kUsing, "App package '{missing}' not found", "App Push result: 2"}, {}, "",
     TokenGiven::Valid, Where::BareHostPort, nullptr, FileIs("fifo")},
    {"LinkToAFifoIsNoPackage", "plain", {}, 2, {kUsing, "App package '{missing}' not found", "App Push result: 2"},
     {}, "", TokenGiven::Valid, Where::BareHostPort, nullptr, FileIs("link-to-fifo")},
    {"SocketIsNoPackage", "plain", {}, 2, {kUsing, "App package '{missing}' not found", "App Push result: 2"}, {},
     "", TokenGiven::Valid, Where::BareHostPort, nullptr, FileIs("socket")},
    {"DeviceIsNoPackage", "plain", {}, 2, {kUsing, "App package '{missing}' not found", "App Push result: 2"}, {},
     "", TokenGiven::Valid, Where::BareHostPort, nullptr, FileIs("device")},
    {"DirectoryIsNoPackage", "plain", {}, 2, {kUsing, "App package '{missing}' not found", "App Push result: 2"},
     {}, "", TokenGiven::Valid, Where::BareHostPort, nullptr, FileIs("directory")},
    {"LinkToAPackageIsFollowed", "plain", {"upload.id=" + kNewId}, 0,
     Join({{kUsing}, Validation(kId, "1.0.0"), {kChecking}, Uploaded()}), {kExists, kList, kUpload}, "",
     TokenGiven::Valid, Where::BareHostPort,
     [](const Run& run) {
         ExpectWholeUpload(run);
         ExpectMetadata(run, PlainMetadata("link.pkg"));
     },
     FileIs("link")},
    {"PlainHttpHostEscapes", "plain", {}, 1, {kUsing}, {}, "plain http", TokenGiven::Valid, Where::PlainHttp},
    {"NotAPackageEscapes", "not-gzip", {}, 1, {kUsing}, {}, "Unhandled exception"},
    {"TruncatedPackageEscapes", "truncated", {}, 1, {kUsing}, {}, "Unhandled exception"},
    {"PackageWithoutManifestEscapes", "no-manifest", {}, 1, {kUsing}, {}, "vorn-manifest.json not found in the tarball"},
    {"InvalidManifestEscapes", "invalid-manifest", {}, 1, {kUsing}, {}, "version must be in semantic format 1.2.3"},
};

// Used as part of the test's name, so a case's name must be unique and hold only letters, digits
// and underscores.
std::string CaseName(const ::testing::TestParamInfo<PushCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Push, PushTest, ::testing::ValuesIn(kCases), CaseName);

// A host that the connection would read as 127.0.0.1 under another name is refused before any call.
TEST(PushLookAlikeHost, IsRefusedAndNothingIsSent) {
    TempDir scratch;
    TestPortal portal(PortalScenario::Parse({}));
    portal.Start();
    const auto port = ":" + std::to_string(portal.Port());
    for (const std::string host : {"0x7f000001", "0x7f.1", "127.0.0.0x1", "l%6fcalhost", "127\u30020\u30020\u30021",
                                   "\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54"}) {
        SCOPED_TRACE(host);
        ProcessOptions process;
        process.env["SSL_CERT_FILE"] = TestCertificateAuthority::Shared().CertificateFile().string();
        const auto result = kelvane::testing::RunProcess(
            {kelvane::testing::KelvanePath(), "push", "--file", Package("plain").string(), "--authToken", kToken,
             "--host", "https://" + host + port},
            process);
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_THAT(result.err, HasSubstr("is not a valid absolute URI")) << result.err;
        EXPECT_THAT(result.out, Not(HasSubstr("App exists")));
    }
    EXPECT_TRUE(portal.Calls().empty());
}

// The portal stops reading the upload after its second message, as a slow link would, so the push
// is still in the middle of the stream when the signal comes and outlives its grace: the run ends
// with the signal's code and the portal never takes the stream as complete.
TEST(PushInterrupt, AnInterruptDuringTheUploadEndsTheRunAndLeavesTheStreamIncomplete) {
    for (const auto& [signal, expected] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        TempDir scratch;
        // Declared before the portal: its handler may still wait on them until the portal has stopped.
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        TestPortal portal(PortalScenario::Parse({"upload.id=" + kNewId}));
        portal.OnUploadMessage([&](std::size_t index) {
            if (index != 2) return;
            std::unique_lock lock(mutex);
            released.wait_for(lock, std::chrono::seconds(120), [&] { return release; });
        });
        portal.Start();

        ProcessOptions process;
        process.env["SSL_CERT_FILE"] = TestCertificateAuthority::Shared().CertificateFile().string();
        process.workingDirectory = scratch.Path().string();
        process.signalNumber = signal;
        process.signalDelayMs = 1500;
        const auto result = kelvane::testing::RunProcess(
            {kelvane::testing::KelvanePath(), "push", "--file", Package("large").string(), "--authToken", kToken,
             "--host", "127.0.0.1:" + std::to_string(portal.Port())},
            process);
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();

        EXPECT_EQ(result.exitCode, expected) << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr("Uploading package for v 1.0.0...\n"));
        EXPECT_THAT(result.out, Not(HasSubstr("App Push result")));
        const auto calls = portal.WaitForCalls(3, std::chrono::seconds(10));
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[2].Path, kUpload);
        EXPECT_FALSE(calls[2].StreamComplete);
        EXPECT_LT(calls[2].ChunkBytes, fs::file_size(Package("large")));
    }
}

// Portals that misbehave: every run ends by itself with its usual line and exit code, and holds
// little memory whatever the portal sends. The two time-outs of the transport are shortened.
namespace hostile {

struct HostileCase {
    std::string name;
    std::string package;
    std::vector<std::string> portal;
    int exitCode;
    std::string line;  // the last line before "App Push result: "; a final "*" asks for its beginning
    std::vector<std::string> calls;
    bool completeStream = false;  // whether the portal may see the whole upload stream
    // When given, the push goes over HTTP/2 to the HTTP/2 test server, whose methods play these
    // paths, and `calls` counts the request streams it saw open.
    std::map<std::string, std::string> http2 = {};
    bool rawHttp1 = false;  // the HTTP/2 test server speaks raw HTTP/1.1 instead
    // A bound on the run's processor time far below its wall time: a wait that spins a core
    // passes it over a run of some seconds.
    std::optional<double> cpuSeconds = std::nullopt;
    std::string stallSeconds = "2";
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

std::string UploadFailed(const std::string& status) {
    return "Failed to upload app: Status(StatusCode=\"" + status + "\", Detail=*";
}

std::string UploadInternal(const std::string& detail) {
    return "Failed to upload app: Status(StatusCode=\"Internal\", Detail=\"" + detail + "\")";
}

const HostileCase kHostileCases[] = {
    {"EndlessEarlyAnswerToTheUpload",
     "large",
     {"upload.hostile=endless"},
     2,
     "Failed to upload app: Status(StatusCode=\"Internal\", Detail=\"The server sent more than one response "
     "message.\")",
     {kExists, kList, kUpload}},
    {"EarlyStatusInTheTrailersIsReportedNotTheSendError",
     "large",
     {"upload.trailers=7:not yours", "upload.after=metadata"},
     2,
     R"(Failed to upload app: Status(StatusCode="PermissionDenied", Detail="not yours"))",
     {kExists, kList, kUpload}},
    {"UploadNeverRead",
     "large",
     {"upload.hostile=unread"},
     2,
     UploadFailed("Unavailable"),
     {kExists, kList, kUpload}},
    {"SilenceAfterTheWholeUploadIsRetriedThenUnavailable",
     "plain",
     {"upload.hostile=silent"},
     2,
     UploadFailed("Unavailable"),
     {kExists, kList, kUpload, kUpload, kUpload, kUpload, kUpload},
     true},
    {"HeadThenSilence",
     "plain",
     {"upload.hostile=head"},
     2,
     UploadFailed("Unavailable"),
     {kExists, kList, kUpload},
     true},
    {"TrailerCutInTheMiddle",
     "plain",
     {"upload.hostile=cut-trailer"},
     2,
     UploadFailed("Unavailable"),
     {kExists, kList, kUpload},
     true},
    {"SilentExistsIsRetriedThenUnavailable",
     "plain",
     {"exists.hostile=silent"},
     6,
     VerifyFailed("Unavailable"),
     {kExists, kExists, kExists, kExists, kExists}},
    {"TrickledExistsAnswer", "plain", {"exists.hostile=trickle"}, 6, VerifyFailed("Unavailable"), {kExists}},
    {"TlsHandshakeThatNeverCompletes", "plain", {"tls=stall"}, 6, VerifyFailed("Unavailable"), {}},
    // One call has one status: an answer holding two, or a frame of no defined kind, is malformed
    // whatever the statuses say.
    {"TwoStatusesInTheUploadsTrailerFrame",
     "plain",
     {"upload.malformed=two-statuses"},
     2,
     UploadInternal("The answer holds more than one grpc-status."),
     {kExists, kList, kUpload},
     true},
    {"UploadsTrailerFrameOkButItsHttpTrailersAFailure",
     "plain",
     {"upload.malformed=http-trailers"},
     2,
     UploadInternal("The answer holds a status in its trailer frame and another in the HTTP trailers."),
     {kExists, kList, kUpload},
     true},
    {"BareCrInTheUploadsTrailerFrameHidesAFailingLine",
     "plain",
     {"upload.malformed=cr-in-trailer"},
     2,
     UploadInternal("Malformed response trailers."),
     {kExists, kList, kUpload},
     true},
    {"UploadMessageFlagged0x02",
     "plain",
     {"upload.malformed=message-flag-0x02"},
     2,
     UploadInternal("The server sent a frame with undefined flags 0x02."),
     {kExists, kList, kUpload},
     true},
    {"UploadMessageFlagged0x40",
     "plain",
     {"upload.malformed=message-flag-0x40"},
     2,
     UploadInternal("The server sent a frame with undefined flags 0x40."),
     {kExists, kList, kUpload},
     true},
    {"UploadTrailerFlagged0x81WithPlainContent",
     "plain",
     {"upload.malformed=trailer-flag-0x81"},
     2,
     UploadInternal("The server sent compressed trailers, but no compression was agreed."),
     {kExists, kList, kUpload},
     true},
    {"TwoStatusesInTheExistsTrailerFrame",
     "plain",
     {"exists.malformed=two-statuses"},
     6,
     VerifyFailed("Internal"),
     {kExists}},
    {"ExistsTrailerFrameOkButItsHttpTrailersAFailure",
     "plain",
     {"exists.malformed=http-trailers"},
     6,
     VerifyFailed("Internal"),
     {kExists}},
    {"BareCrInTheExistsTrailerFrame",
     "plain",
     {"exists.malformed=cr-in-trailer"},
     6,
     VerifyFailed("Internal"),
     {kExists}},
    {"Http2TwoStatusesInTheUploadsTrailerFrame",
     "plain",
     {},
     2,
     UploadInternal("The answer holds more than one grpc-status."),
     {kExists, kList, kUpload},
     true,
     {{"Upload", "/two-statuses"}}},
    {"Http2UploadsTrailerFrameOkButItsTrailingHeadersAFailure",
     "plain",
     {},
     2,
     UploadInternal("The answer holds a status in its trailer frame and another in the HTTP trailers."),
     {kExists, kList, kUpload},
     true,
     {{"Upload", "/http-trailers"}}},
    {"Http2TwoStatusesInTheExistsTrailerFrame",
     "plain",
     {},
     6,
     VerifyFailed("Internal"),
     {kExists},
     false,
     {{"Exists", "/two-statuses"}}},
    {"Http2ExistsTrailerFrameOkButItsTrailingHeadersAFailure",
     "plain",
     {},
     6,
     VerifyFailed("Internal"),
     {kExists},
     false,
     {{"Exists", "/http-trailers"}}},
    // Only request bytes leaving keep an upload alive: an early answer trickled does not.
    {"EarlyAnswerTrickledToAnUploadNeverRead", "large", {"upload.hostile=early-trickle"}, 2,
     UploadFailed("Unavailable"), {kExists, kList, kUpload}},
    {"Http2EarlyAnswerTrickledToAnUploadNeverRead", "large", {}, 2, UploadFailed("Unavailable"),
     {kExists, kList, kUpload}, false, {{"Upload", "/early"}}, false, 3.0},
    // Interim answers are no movement: each attempt ends after the stall time, five in all.
    {"InterimAnswersWithoutEnd", "plain", {}, 6, VerifyFailed("Unavailable"),
     {kExists, kExists, kExists, kExists, kExists}, false, {{"Exists", "/interim"}}, true},
    {"Http2InterimAnswersWithoutEnd", "plain", {}, 6, VerifyFailed("Unavailable"),
     {kExists, kExists, kExists, kExists, kExists}, false, {{"Exists", "/interim"}}},
    // The flow-control window opened 32 KiB a second: the upload goes on to its end, waiting
    // without spinning.
    {"Http2UploadWindowOpenedALittleEverySecond", "size-400000", {}, 0,
     "AppVersion 1.0.0 has successfully been uploaded and assigned an ID of " + kNewId, {kExists, kList, kUpload},
     true, {{"Upload", "/window"}}, false, 3.0},
    // A second answer the portal sent unasked on the kept connection is never the upload's.
    {"StrayAnswerOnAKeptConnection", "plain", {"list.hostile=stray", "upload.status=13:rejected by the portal"}, 2,
     R"(Failed to upload app: Status(StatusCode="Internal", Detail="rejected by the portal"))",
     {kExists, kList, kUpload}, true},
    // A GOAWAY that leaves the upload's stream unprocessed: the upload was never taken and is sent
    // again, as for a refused stream.
    {"Http2GoawayBeforeTheUploadsStreamIsRetried", "plain", {}, 2, UploadFailed("Unavailable"),
     {kExists, kList, kUpload, kUpload, kUpload, kUpload, kUpload}, false, {{"Upload", "/goaway"}}},
    // Whole answers whose streams never end: each call is done with its trailer frame, not after a
    // stall (60 s here, which three calls would take past the hang guard).
    {"Http2AnswersWhoseStreamsNeverEnd", "plain", {}, 0,
     "AppVersion 1.0.0 has successfully been uploaded and assigned an ID of " + kNewId, {kExists, kList, kUpload},
     true, {{"Exists", "/no-end"}, {"List", "/no-end"}, {"Upload", "/no-end"}}, false, std::nullopt, "60"},
    {"AnswersLongerAnnouncedThanSent", "plain", {}, 0,
     "AppVersion 1.0.0 has successfully been uploaded and assigned an ID of " + kNewId, {kExists, kList, kUpload},
     true, {{"Exists", "/no-end"}, {"List", "/no-end"}, {"Upload", "/no-end"}}, true, std::nullopt, "60"},
    {"BareCrInsideAHeaderField", "plain", {}, 6, VerifyFailed("Internal"), {kExists}, false,
     {{"Exists", "/cr-header"}}, true},
    {"BareCrInsideAChunkedTrailerField", "plain", {}, 6, VerifyFailed("Internal"), {kExists}, false,
     {{"Exists", "/cr-trailer"}}, true},
};

class PushHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(PushHostileTest, EndsByItselfWithItsLineAndExitCodeInLittleMemory) {
    const auto& c = GetParam();
    TempDir scratch;
    TestPortal portal(PortalScenario::Parse(c.portal));
    std::optional<kelvane::testing::TestHttp2Server> http2;
    if (c.http2.empty())
        portal.Start();
    else
        http2.emplace(c.http2, c.rawHttp1);
    const auto peakFile = scratch.Path() / "peak";
    ProcessOptions process;
    process.env["SSL_CERT_FILE"] = TestCertificateAuthority::Shared().CertificateFile().string();
    process.env["KELVANE_HTTP_STALL_SECONDS"] = c.stallSeconds;
    process.env["KELVANE_HTTP_ANSWER_SECONDS"] = c.stallSeconds == "2" ? "4" : "300";
    process.workingDirectory = scratch.Path().string();
    process.timeoutSeconds = 100;  // a hang guard, not a timing (ctest allows 120 s)
    const auto result = kelvane::testing::RunProcess(
        {"/usr/bin/time", "-f", "%M %U %S", "-o", peakFile.string(), kelvane::testing::KelvanePath(), "push",
         "--file", Package(c.package).string(), "--authToken", kToken, "--host",
         http2 ? http2->BaseUrl() : "127.0.0.1:" + std::to_string(portal.Port())},
        process);

    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    const auto lines = WorkflowLines(result.out);
    ASSERT_GE(lines.size(), 2u) << result.out;
    EXPECT_TRUE(SameLines({lines[lines.size() - 2], lines.back()},
                          {c.line, "App Push result: " + std::to_string(c.exitCode)}))
        << result.out;
    EXPECT_EQ(result.err, "");
    // time(1) puts "Command exited with non-zero status N" before the figure.
    const auto timeLines = Lines(ReadFile(peakFile));
    ASSERT_FALSE(timeLines.empty());
    std::istringstream figures(timeLines.back());
    unsigned long peakKb = 0;
    double user = 0, system = 0;
    figures >> peakKb >> user >> system;
    EXPECT_LT(peakKb, 100u * 1024) << "peak memory in KiB";
    if (c.cpuSeconds) {
        EXPECT_LT(user + system, *c.cpuSeconds) << "processor seconds";
    }

    if (http2) {
        EXPECT_EQ(http2->Opened(), static_cast<int>(c.calls.size()));
        if (c.completeStream) {
            EXPECT_EQ(http2->CompleteBodies(), static_cast<int>(c.calls.size()));
        }
        return;
    }
    const auto calls = portal.WaitForCalls(c.calls.size(), std::chrono::seconds(10));
    std::vector<std::string> paths;
    for (const auto& call : calls) paths.push_back(call.Path);
    EXPECT_EQ(paths, c.calls);
    if (!c.completeStream)
        for (const auto& call : calls)
            if (call.Path == kUpload) {
                EXPECT_FALSE(call.StreamComplete);
            }
}

INSTANTIATE_TEST_SUITE_P(Push, PushHostileTest, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace hostile

}  // namespace
