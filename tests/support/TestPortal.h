#pragma once

// A developer portal for tests: a gRPC-Web server over HTTPS on 127.0.0.1 (TestHttpsServer) that
// serves Exists, List and Upload from a scripted scenario and records every call (Linux).
//
//   auto scenario = kelvane::testing::PortalScenario::Parse({"list=1.2.0,,1.9.9", "upload.id=<uuid>"});
//   kelvane::testing::TestPortal portal(scenario);
//   portal.Start();
//   ... run `kelvane push --host <portal.BaseUrl()>` with SSL_CERT_FILE=<portal.CaFile()> ...
//   auto calls = portal.Calls();   // in the order they ended
//
// Scenario directives, one per argument or line ("#" starts a comment line):
//   exists=true|false                      the Exists answer (default true)
//   list=1.2.0,,1.9.9                      the versions List answers, in order; an empty item is an
//                                          entry without app_version; "list=" lists none (default)
//   upload.id=<canonical uuid>             the id Upload answers with; "upload.id=" answers none
//   <method>.status=CODE[:MESSAGE]         end the call with this status, trailers-only
//   <method>.trailers=CODE[:MESSAGE]       end it with this status in the trailer frame
//   <method>.status.raw=, .trailers.raw=   the same, with MESSAGE sent as grpc-message as it is
//                                          written: already percent-encoded, or not at all
//   <method>.fail-first=N[:CODE[:MESSAGE]] the first N attempts end with this status (default 14),
//                                          trailers-only, before the request body is read
//   upload.after=metadata|stream           when Upload's status is sent: right after the metadata
//                                          message, reading no further, or after the whole stream
//                                          (default)
//   <method>.hostile=MODE                  in place of the answer, once the failing attempts are over:
//                                          endless   200 at once and an endless body, the request
//                                                    never read
//                                          unread    the request never read, no answer
//                                          silent    the request read, no answer
//                                          head      the request read, the 200 head, then nothing
//                                          cut-trailer  the answer up to the middle of its trailer
//                                                    frame, then nothing
//                                          trickle   the answer at one byte a second
//                                          early-trickle  the request never read; 200 at once, then
//                                                    a message frame of 1 MiB at one byte a second
//                                          stray     the answer, then, as a record of its own, an
//                                                    unrequested second answer on the same
//                                                    connection: OK with upload.id
//   <method>.malformed=MODE                the answer, read whole, made malformed in one way:
//                                          two-statuses     a trailer frame with grpc-status 0,
//                                                           then grpc-status 13
//                                          http-trailers    an OK trailer frame, and grpc-status 13
//                                                           in chunked HTTP trailers
//                                          cr-in-trailer    a trailer frame whose bare CR hides a
//                                                           failing line before an OK one
//                                          message-flag-0x02, message-flag-0x40, trailer-flag-0x81
//                                                           a frame with flags of no defined use
//   tls=stall                              every TLS handshake stalls after the client's hello
// where <method> is exists, list or upload.
//
// POST /raw reads a body of any content, hashes it like an upload's chunks and answers its size:
// the same server serves a raw upload for comparison.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestHttpsServer.h"

namespace kelvane::testing {

struct PortalStatus {
    int Code = 0;
    std::string Message;
    bool InTrailers = false;  // false: trailers-only (grpc-status in the response headers)
    bool Raw = false;         // Message goes out as written, not percent-encoded
};

enum class PortalHostility { None, Endless, Unread, Silent, Head, CutTrailer, Trickle, EarlyTrickle, Stray };

enum class PortalMalformation {
    None,
    TwoStatuses,
    HttpTrailers,
    CrInTrailer,
    MessageFlag02,
    MessageFlag40,
    TrailerFlag81
};

struct PortalMethodScript {
    int FailFirst = 0;
    PortalStatus FailStatus{14, "The portal is busy.", false};
    // A status in place of the answer, once the failing attempts are over.
    std::optional<PortalStatus> Status;
    PortalHostility Hostile = PortalHostility::None;
    PortalMalformation Malformed = PortalMalformation::None;
};

enum class UploadStatusPoint { AfterMetadata, AfterStream };

struct PortalScenario {
    PortalMethodScript Exists;
    bool AppExists = true;
    PortalMethodScript List;
    std::vector<std::optional<std::string>> Versions;  // "major.minor.patch"; none: no app_version
    PortalMethodScript Upload;
    UploadStatusPoint UploadStatusAt = UploadStatusPoint::AfterStream;
    std::string NewVersionId = "0193a4b2-7c5d-7e8f-9a0b-1c2d3e4f5a6b";
    bool StallTls = false;

    // Raises std::invalid_argument naming the directive it cannot read.
    static PortalScenario Parse(const std::vector<std::string>& directives);
    // The directives of a file, one per line; blank lines and "#" lines are skipped.
    static std::vector<std::string> ReadDirectives(const std::string& path);
};

// One call as the portal saw it.
struct PortalCall {
    std::string Path;
    std::string Authorization;
    std::string ContentType;
    // The request messages other than plain chunks, serialized as received, in order.
    std::vector<std::string> Messages;
    // The size of every chunk message's chunk, in order, and how many request messages came in all.
    std::vector<std::size_t> ChunkSizes;
    std::size_t MessageCount = 0;
    // Bytes of all chunks together, and their SHA-256 in lowercase hexadecimal.
    std::uint64_t ChunkBytes = 0;
    std::string ChunkSha256;
    // The request body ended as a whole stream of complete frames.
    bool StreamComplete = false;
    // The status the portal ended the call with (0 for an answer).
    int Status = 0;

    // One line of JSON with every member; messages in their JSON form.
    std::string ToJson() const;
};

// SHA-256 of the bytes in lowercase hexadecimal, as PortalCall::ChunkSha256 gives it.
std::string Sha256Hex(std::string_view bytes);

class TestPortal {
  public:
    explicit TestPortal(PortalScenario scenario, TestHttpsServer::Options options = {});
    // Stops serving first: a handler still at work (a call whose client went away while its
    // observer held it) records into the members below, which must outlive it.
    ~TestPortal();

    // Registers the methods and serves. Raises std::runtime_error when it cannot.
    void Start();
    void Stop() { server_.Stop(); }

    int Port() const { return server_.Port(); }
    std::string BaseUrl() const { return server_.BaseUrl(); }
    const std::filesystem::path& CaFile() const { return server_.CaFile(); }

    std::vector<PortalCall> Calls() const;
    // The calls once at least `count` have ended, or when the limit passes.
    std::vector<PortalCall> WaitForCalls(std::size_t count, std::chrono::milliseconds limit) const;
    // Called on the server's thread as each call ends, after it is recorded.
    void OnCall(std::function<void(const PortalCall&)> observer) { observer_ = std::move(observer); }
    // Called on the server's thread as each Upload message arrives, with its 0-based position.
    // Set both before Start.
    void OnUploadMessage(std::function<void(std::size_t index)> observer) {
        uploadObserver_ = std::move(observer);
    }

  private:
    void ServeUnary(const std::string& path, PortalMethodScript script,
                    std::function<std::string(const std::string& request)> answer);
    void ServeUpload();
    void ServeRaw();
    // Sets up the response for a hostile mode: `answer` is the body the portal would have sent.
    void Misbehave(PortalHostility mode, const std::string& answer, httplib::Response& response);
    // Answers the message as the malformation says.
    static void AnswerMalformed(PortalMalformation mode, const std::string& payload,
                                httplib::Response& response);
    int NextAttempt(const std::string& path);
    void Record(PortalCall call);

    PortalScenario scenario_;
    TestHttpsServer server_;
    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    std::vector<PortalCall> calls_;
    std::vector<std::pair<std::string, int>> attempts_;
    std::function<void(const PortalCall&)> observer_;
    std::function<void(std::size_t)> uploadObserver_;
};

}  // namespace kelvane::testing
