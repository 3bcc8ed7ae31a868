#include "support/TestPortal.h"

#include <google/protobuf/util/json_util.h>
#include <openssl/evp.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "app_services/services/app_services/app.pb.h"
#include "app_services/services/app_services/app_version.pb.h"
#include "support/GrpcWebFrames.h"

namespace kelvane::testing {
namespace {

// These paths are the routes, the keys of the attempt counters, and what ToJson compares to choose
// the message type for decoding.
constexpr const char* kExistsPath = "/vorn.app.AppGrpcService/Exists";
constexpr const char* kListPath = "/vorn.app.AppVersionGrpcService/List";
constexpr const char* kUploadPath = "/vorn.app.AppVersionGrpcService/Upload";

// Marked noreturn so that callers can go straight on after a failed check, as ToInt does with its
// return.
[[noreturn]] void Bad(const std::string& directive, const std::string& why) {
    throw std::invalid_argument("test portal: cannot read '" + directive + "': " + why);
}

// Accepts a non-negative decimal number that fills the whole text. Empty text, trailing characters
// and values beyond int all fail; from_chars does read a minus sign, hence the separate test for
// negative values.
int ToInt(const std::string& text, const std::string& directive) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) Bad(directive, "not a number");
    return value;
}

// "CODE[:MESSAGE]"
PortalStatus ToStatus(const std::string& text, bool inTrailers, const std::string& directive) {
    // Only the first colon splits, so the message may hold more of them: "7:denied: no access"
    // gives code 7 and message "denied: no access". Without a colon, substr takes the whole text
    // as the code and the message stays empty.
    const auto colon = text.find(':');
    PortalStatus status;
    status.Code = ToInt(text.substr(0, colon), directive);
    if (colon != std::string::npos) status.Message = text.substr(colon + 1);
    status.InTrailers = inTrailers;
    return status;
}

// Keeps empty items: "1.2.0,,1.9.9" gives "1.2.0", "" and "1.9.9". Empty text gives one empty item
// rather than none, which is why Parse handles an empty list value before calling this.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        // When no comma is left, comma is npos and the difference is a huge count, which substr
        // cuts down to the rest of the text.
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

std::uint64_t HexHalf(std::string_view hex, const std::string& directive) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    if (error != std::errc() || end != hex.data() + hex.size()) Bad(directive, "not a canonical uuid");
    return value;
}

// Both halves of a canonical 36-character identifier text.
std::pair<std::uint64_t, std::uint64_t> UuidHalves(const std::string& text, const std::string& directive) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        Bad(directive, "not a canonical uuid");
    // With the four dashes dropped, the first 16 hex digits form the high half and the rest the
    // low half: "0193a4b2-7c5d-7e8f-9a0b-1c2d3e4f5a6b" gives 0x0193a4b27c5d7e8f and
    // 0x9a0b1c2d3e4f5a6b.
    std::string digits;
    for (char c : text)
        if (c != '-') digits += c;
    return {HexHalf(std::string_view(digits).substr(0, 16), directive),
            HexHalf(std::string_view(digits).substr(16), directive)};
}

// Serves two callers: Parse uses it to check a version text, and the List handler to fill the
// answer. The directive argument is used only in the error text.
void SetVersion(vorn::SemanticVersion& version, const std::string& text, const std::string& directive) {
    const auto parts = [&] {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (;;) {
            const auto dot = text.find('.', start);
            out.push_back(text.substr(start, dot - start));
            if (dot == std::string::npos) return out;
            start = dot + 1;
        }
    }();
    if (parts.size() != 3) Bad(directive, "a version is major.minor.patch");
    version.set_major(static_cast<std::uint32_t>(ToInt(parts[0], directive)));
    version.set_minor(static_cast<std::uint32_t>(ToInt(parts[1], directive)));
    version.set_patch(static_cast<std::uint32_t>(ToInt(parts[2], directive)));
}

// Keeps printable ASCII and escapes the rest, so a message with line breaks cannot end its header
// or trailer line early. The percent sign is escaped too, or decoding would be ambiguous: "50%"
// followed by a newline becomes "50%25%0A".
std::string PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte from 0x80 up would be negative as a signed char, and the
    // shift below would then index outside the digit table.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string AnswerBody(const std::string& payload) {
    return GrpcWebFrame(payload) + TrailerFrame("grpc-status: 0\r\ngrpc-message: \r\n");
}

void AnswerMessage(httplib::Response& response, const std::string& payload) {
    response.status = 200;
    response.set_content(AnswerBody(payload), "application/grpc-web+proto");
}

PortalHostility ToHostility(const std::string& text, const std::string& directive) {
    const std::pair<const char*, PortalHostility> modes[] = {
        {"endless", PortalHostility::Endless}, {"unread", PortalHostility::Unread},
        {"silent", PortalHostility::Silent},   {"head", PortalHostility::Head},
        {"cut-trailer", PortalHostility::CutTrailer}, {"trickle", PortalHostility::Trickle},
        {"early-trickle", PortalHostility::EarlyTrickle}, {"stray", PortalHostility::Stray}};
    for (const auto& [name, mode] : modes)
        if (text == name) return mode;
    Bad(directive, "no such hostile mode");
}

PortalMalformation ToMalformation(const std::string& text, const std::string& directive) {
    const std::pair<const char*, PortalMalformation> modes[] = {
        {"two-statuses", PortalMalformation::TwoStatuses},
        {"http-trailers", PortalMalformation::HttpTrailers},
        {"cr-in-trailer", PortalMalformation::CrInTrailer},
        {"message-flag-0x02", PortalMalformation::MessageFlag02},
        {"message-flag-0x40", PortalMalformation::MessageFlag40},
        {"trailer-flag-0x81", PortalMalformation::TrailerFlag81}};
    for (const auto& [name, mode] : modes)
        if (text == name) return mode;
    Bad(directive, "no such malformation");
}

void AnswerStatus(httplib::Response& response, const PortalStatus& status) {
    const auto message = status.Raw ? status.Message : PercentEncode(status.Message);
    response.status = 200;
    if (status.InTrailers) {
        response.set_content(TrailerFrame("grpc-status: " + std::to_string(status.Code) +
                                          "\r\ngrpc-message: " + message + "\r\n"),
                             "application/grpc-web+proto");
    } else {
        response.set_header("grpc-status", std::to_string(status.Code));
        response.set_header("grpc-message", message);
        response.set_content("", "application/grpc-web+proto");
    }
}

// Owns its OpenSSL context and frees it on destruction; copying is deleted because two owners
// would free the same context twice.
class Sha256 {
  public:
    Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const char* data, std::size_t size) { EVP_DigestUpdate(context_, data, size); }
    // Finalizes the context, so call it once, after the last Update. With no Update before it, the
    // result is the digest of empty input.
    std::string HexDigest() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_, digest, &length);
        static const char* hex = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < length; ++i) {
            out += hex[digest[i] >> 4];
            out += hex[digest[i] & 15];
        }
        return out;
    }

  private:
    EVP_MD_CTX* context_;
};

// Splits a request body into frame payloads as its bytes come, into one reused buffer.
class FrameReader {
  public:
    // Calls onMessage(payload) for each complete message frame; false from it stops reading.
    template <class OnMessage>
    bool Push(const char* data, std::size_t size, OnMessage&& onMessage) {
        // Input may be cut anywhere, even inside the five header bytes. All progress lives in the
        // members, so the next Push carries on where this one ran out of data.
        while (size > 0) {
            if (header_ < 5) {
                headerBytes_[header_++] = static_cast<unsigned char>(*data++);
                --size;
                if (header_ == 5) {
                    // The length is big-endian after the flag byte: 00 00 00 01 02 announces 258
                    // bytes. Each byte is widened before its shift, since a high bit shifted by 24
                    // would not fit an int.
                    need_ = (std::size_t{headerBytes_[1]} << 24) | (std::size_t{headerBytes_[2]} << 16) |
                            (std::size_t{headerBytes_[3]} << 8) | headerBytes_[4];
                    // Clearing keeps the capacity, so later frames of similar size need no new
                    // allocation.
                    payload_.clear();
                    payload_.reserve(need_);
                    // An empty frame has to be finished here: no payload byte follows to trigger
                    // the check at the end of the loop.
                    if (need_ == 0 && !Finish(onMessage)) return false;
                }
                continue;
            }
            // Takes no more than the current frame still needs; what is left over begins the next
            // header.
            const auto take = std::min(size, need_ - payload_.size());
            payload_.append(data, take);
            data += take;
            size -= take;
            if (payload_.size() == need_ && !Finish(onMessage)) return false;
        }
        return true;
    }
    // True before the first byte and after each finished frame, and also when the callback stopped
    // the reading, so it does not by itself show that the stream was read to its end.
    bool BetweenFrames() const { return header_ == 0; }
    bool SawTrailer() const { return sawTrailer_; }

  private:
    template <class OnMessage>
    bool Finish(OnMessage& onMessage) {
        // Reset before the callback runs, so the reader stands at a frame boundary whatever the
        // callback returns.
        header_ = 0;
        // The top bit of the flag byte marks a trailer frame. It is only noted, not passed on, and
        // reading continues.
        if (headerBytes_[0] & 0x80) {
            sawTrailer_ = true;
            return true;
        }
        // The view points into the reused buffer and holds only during the callback; a caller that
        // keeps the payload must copy it.
        return onMessage(std::string_view(payload_));
    }

    unsigned char headerBytes_[5] = {};
    std::size_t header_ = 0;
    std::size_t need_ = 0;
    std::string payload_;
    bool sawTrailer_ = false;
};

// A payload that holds nothing but field 5 (the chunk): its bytes, without a copy.
std::optional<std::string_view> PlainChunk(std::string_view payload) {
    // 0x2a is the protobuf tag of field 5 with a length-delimited value: 5 << 3 | 2 = 42.
    if (payload.empty() || static_cast<unsigned char>(payload[0]) != 0x2a) return std::nullopt;
    std::uint64_t length = 0;
    std::size_t i = 1;
    // Reads the length as a varint, seven bits per byte with the lowest first: 0xac 0x02 gives 44
    // + (2 << 7) = 300. The shift limit ends it after ten bytes.
    for (int shift = 0; i < payload.size() && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(payload[i++]);
        length |= std::uint64_t{byte & 0x7fu} << shift;
        if ((byte & 0x80) == 0) {
            // The chunk must reach exactly to the payload's end. If another field follows or the
            // data is cut short, the payload is not a plain chunk and ServeUpload keeps it whole
            // among the messages.
            if (length != payload.size() - i) return std::nullopt;
            return payload.substr(i);
        }
    }
    return std::nullopt;
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

PortalCall NewCall(const httplib::Request& request) {
    PortalCall call;
    call.Path = request.path;
    call.Authorization = request.get_header_value("authorization");
    call.ContentType = request.get_header_value("content-type");
    return call;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.HexDigest();
}

PortalScenario PortalScenario::Parse(const std::vector<std::string>& directives) {
    PortalScenario scenario;
    for (const auto& directive : directives) {
        const auto equals = directive.find('=');
        if (equals == std::string::npos) Bad(directive, "a directive is name=value");
        const auto name = directive.substr(0, equals);
        const auto value = directive.substr(equals + 1);
        if (name == "tls") {
            if (value != "stall") Bad(directive, "tls is stall");
            scenario.StallTls = true;
            continue;
        }
        const auto dot = name.find('.');
        const auto method = name.substr(0, dot);
        const auto setting = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        PortalMethodScript* script = method == "exists" ? &scenario.Exists
                                     : method == "list" ? &scenario.List
                                     : method == "upload" ? &scenario.Upload
                                                          : nullptr;
        if (script == nullptr) Bad(directive, "no such method");
        const bool raw = setting.ends_with(".raw");
        const auto kind = raw ? setting.substr(0, setting.size() - 4) : setting;
        if (kind == "status" || kind == "trailers") {
            script->Status = ToStatus(value, kind == "trailers", directive);
            script->Status->Raw = raw;
        } else if (setting == "hostile") {
            script->Hostile = ToHostility(value, directive);
        } else if (setting == "malformed") {
            script->Malformed = ToMalformation(value, directive);
        } else if (setting == "fail-first") {
            const auto colon = value.find(':');
            script->FailFirst = ToInt(value.substr(0, colon), directive);
            if (colon != std::string::npos) script->FailStatus = ToStatus(value.substr(colon + 1), false, directive);
        } else if (method == "exists" && setting.empty()) {
            if (value != "true" && value != "false") Bad(directive, "exists is true or false");
            scenario.AppExists = value == "true";
        } else if (method == "list" && setting.empty()) {
            scenario.Versions.clear();
            if (!value.empty())
                for (const auto& item : SplitCommas(value)) {
                    if (item.empty()) {
                        scenario.Versions.push_back(std::nullopt);
                    } else {
                        vorn::SemanticVersion check;
                        SetVersion(check, item, directive);
                        scenario.Versions.push_back(item);
                    }
                }
        } else if (method == "upload" && setting == "id") {
            if (!value.empty()) UuidHalves(value, directive);
            scenario.NewVersionId = value;
        } else if (method == "upload" && setting == "after") {
            if (value != "metadata" && value != "stream") Bad(directive, "after is metadata or stream");
            scenario.UploadStatusAt =
                value == "metadata" ? UploadStatusPoint::AfterMetadata : UploadStatusPoint::AfterStream;
        } else {
            Bad(directive, "no such setting");
        }
    }
    return scenario;
}

std::vector<std::string> PortalScenario::ReadDirectives(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::invalid_argument("test portal: cannot open " + path);
    std::vector<std::string> directives;
    std::string line;
    // Trailing carriage returns and spaces are cut, so files with Windows line ends parse the
    // same. Leading spaces stay, and a "#" marks a comment only in the first column.
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        directives.push_back(line);
    }
    return directives;
}

std::string PortalCall::ToJson() const {
    std::string json = "{\"path\":" + JsonText(Path) + ",\"authorization\":" + JsonText(Authorization) +
                       ",\"contentType\":" + JsonText(ContentType) + ",\"messages\":[";
    // The path selects which of the three types decodes the message. An unknown path or bytes that
    // do not parse give null, so the array still has one entry per kept message.
    for (std::size_t i = 0; i < Messages.size(); ++i) {
        google::protobuf::Message* message = nullptr;
        vorn::app::AppExistsRequest exists;
        vorn::app::AppVersionListRequest list;
        vorn::app::AppVersionUploadRequest upload;
        if (Path == kExistsPath) message = &exists;
        if (Path == kListPath) message = &list;
        if (Path == kUploadPath) message = &upload;
        std::string text = "null";
        if (message != nullptr && message->ParseFromString(Messages[i])) {
            text.clear();
            google::protobuf::util::JsonPrintOptions options;
            // Prints field names as the .proto files spell them instead of in lowerCamelCase.
            options.preserve_proto_field_names = true;
            (void)google::protobuf::util::MessageToJsonString(*message, &text, options);
        }
        json += (i > 0 ? "," : "") + text;
    }
    json += "],\"chunkSizes\":[";
    for (std::size_t i = 0; i < ChunkSizes.size(); ++i) json += (i > 0 ? "," : "") + std::to_string(ChunkSizes[i]);
    json += "],\"messageCount\":" + std::to_string(MessageCount) + ",\"chunkBytes\":" + std::to_string(ChunkBytes) +
            ",\"chunkSha256\":" + JsonText(ChunkSha256) + ",\"streamComplete\":" +
            (StreamComplete ? "true" : "false") + ",\"status\":" + std::to_string(Status) + "}";
    return json;
}

TestPortal::TestPortal(PortalScenario scenario, TestHttpsServer::Options options)
    : scenario_(std::move(scenario)), server_([&] {
          options.StallHandshake = options.StallHandshake || scenario_.StallTls;
          return options;
      }()) {}

TestPortal::~TestPortal() { server_.Stop(); }

// Handlers are registered before the server starts, so the first request already finds its route.
// They capture this, so the portal must stay in place while it serves.
void TestPortal::Start() {
    ServeUnary(kExistsPath, scenario_.Exists, [this](const std::string& request) {
        vorn::app::AppExistsRequest parsed;
        vorn::app::AppExistsResponse response;
        response.set_exists(scenario_.AppExists);
        // The id is echoed only if the request parses and carries one; the scripted exists value
        // is sent in either case.
        if (parsed.ParseFromString(request) && parsed.has_id()) *response.mutable_id() = parsed.id();
        return response.SerializeAsString();
    });
    ServeUnary(kListPath, scenario_.List, [this](const std::string&) {
        vorn::app::AppVersionListResponse response;
        for (const auto& version : scenario_.Versions) {
            auto* entry = response.add_app_versions();
            // An entry without a version is still added, only with app_version unset. The version
            // text doubles as the directive name in an error.
            if (version) SetVersion(*entry->mutable_app_version(), *version, *version);
        }
        return response.SerializeAsString();
    });
    ServeUpload();
    ServeRaw();
    server_.Start();
}

std::vector<PortalCall> TestPortal::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<PortalCall> TestPortal::WaitForCalls(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Returns at once if enough calls are already recorded. After the limit the result may hold
    // fewer than count, so callers must check its size.
    recorded_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
    return calls_;
}

// Counts from 1 per path over the portal's whole life, so fail-first=2 fails attempts 1 and 2 and
// lets attempt 3 through.
int TestPortal::NextAttempt(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto& [known, count] : attempts_)
        if (known == path) return ++count;
    attempts_.emplace_back(path, 1);
    return 1;
}

void TestPortal::Record(PortalCall call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    // Waiters are woken and the observer runs with the mutex released, so an observer may call
    // Calls() without deadlock. WaitForCalls can therefore return before the observer has seen the
    // call.
    recorded_.notify_all();
    if (observer_) observer_(call);
}

void TestPortal::ServeUnary(const std::string& path, PortalMethodScript script,
                            std::function<std::string(const std::string&)> answer) {
    server_.Http().Post(path, [this, path, script, answer](const httplib::Request& request,
                                                           httplib::Response& response) {
        auto call = NewCall(request);
        FrameReader frames;
        bool stray = false;
        frames.Push(request.body.data(), request.body.size(), [&](std::string_view payload) {
            ++call.MessageCount;
            call.Messages.emplace_back(payload);
            return true;
        });
        stray = !frames.BetweenFrames() || frames.SawTrailer();
        call.StreamComplete = !stray;
        const int attempt = NextAttempt(path);
        if (attempt <= script.FailFirst) {
            call.Status = script.FailStatus.Code;
            AnswerStatus(response, script.FailStatus);
        } else if (script.Status) {
            call.Status = script.Status->Code;
            AnswerStatus(response, *script.Status);
        } else if (script.Hostile != PortalHostility::None) {
            call.Status = -1;
            const auto body = AnswerBody(answer(call.Messages.empty() ? std::string() : call.Messages.front()));
            Record(std::move(call));
            Misbehave(script.Hostile, body, response);
            return;
        } else if (stray || call.MessageCount != 1) {
            call.Status = 13;
            AnswerStatus(response, {13, "Expected exactly one request message.", false});
        } else if (script.Malformed != PortalMalformation::None) {
            call.Status = -1;
            AnswerMalformed(script.Malformed, answer(call.Messages.front()), response);
        } else {
            AnswerMessage(response, answer(call.Messages.front()));
        }
        Record(std::move(call));
    });
}

void TestPortal::ServeUpload() {
    server_.Http().Post(kUploadPath, [this](const httplib::Request& request, httplib::Response& response,
                                            const httplib::ContentReader& read) {
        auto call = NewCall(request);
        const auto& script = scenario_.Upload;
        const int attempt = NextAttempt(kUploadPath);
        if (attempt <= script.FailFirst) {
            call.Status = script.FailStatus.Code;
            AnswerStatus(response, script.FailStatus);
            response.set_header("Connection", "close");
            Record(std::move(call));
            return;
        }
        if (script.Hostile == PortalHostility::Endless || script.Hostile == PortalHostility::Unread ||
            script.Hostile == PortalHostility::EarlyTrickle) {
            call.Status = -1;
            Record(std::move(call));
            Misbehave(script.Hostile, "", response);
            return;
        }
        const bool stopAfterMetadata = script.Status && scenario_.UploadStatusAt == UploadStatusPoint::AfterMetadata;
        FrameReader frames;
        Sha256 hash;
        bool stopped = false;
        const bool whole = read([&](const char* data, std::size_t size) {
            return frames.Push(data, size, [&](std::string_view payload) {
                if (uploadObserver_) uploadObserver_(call.MessageCount);
                ++call.MessageCount;
                if (auto chunk = PlainChunk(payload)) {
                    call.ChunkSizes.push_back(chunk->size());
                    call.ChunkBytes += chunk->size();
                    hash.Update(chunk->data(), chunk->size());
                } else {
                    call.Messages.emplace_back(payload);
                }
                stopped = stopAfterMetadata;
                return !stopped;
            });
        });
        call.ChunkSha256 = hash.HexDigest();
        call.StreamComplete = whole && !stopped && frames.BetweenFrames() && !frames.SawTrailer();
        if (script.Status) {
            call.Status = script.Status->Code;
            AnswerStatus(response, *script.Status);
        } else if (!call.StreamComplete) {
            call.Status = 13;
            AnswerStatus(response, {13, "The upload stream ended inside a frame.", false});
        } else {
            vorn::app::AppVersionUploadResponse answer;
            if (!scenario_.NewVersionId.empty()) {
                const auto [high, low] = UuidHalves(scenario_.NewVersionId, scenario_.NewVersionId);
                answer.mutable_id()->set_high64(high);
                answer.mutable_id()->set_low64(low);
            }
            if (script.Hostile != PortalHostility::None) {
                call.Status = -1;
                Record(std::move(call));
                Misbehave(script.Hostile, AnswerBody(answer.SerializeAsString()), response);
                return;
            }
            if (script.Malformed != PortalMalformation::None) {
                call.Status = -1;
                AnswerMalformed(script.Malformed, answer.SerializeAsString(), response);
            } else {
                AnswerMessage(response, answer.SerializeAsString());
            }
        }
        if (!call.StreamComplete) response.set_header("Connection", "close");
        Record(std::move(call));
    });
}

void TestPortal::Misbehave(PortalHostility mode, const std::string& answer, httplib::Response& response) {
    auto* server = &server_;
    const auto quiet = [server](std::size_t, httplib::DataSink&) {
        server->WaitWhileRunning(std::chrono::hours(1));
        return false;
    };
    response.status = 200;
    switch (mode) {
        case PortalHostility::None:
            break;
        case PortalHostility::Unread:
        case PortalHostility::Silent:
            server->WaitWhileRunning(std::chrono::hours(1));
            break;
        case PortalHostility::Endless:
            response.set_chunked_content_provider(
                "application/grpc-web+proto", [server](std::size_t, httplib::DataSink& sink) {
                    static const std::string zeros(64 * 1024, '\0');
                    return !server->WaitWhileRunning(std::chrono::milliseconds(0)) &&
                           sink.write(zeros.data(), zeros.size());
                });
            break;
        case PortalHostility::Head:
            response.set_chunked_content_provider("application/grpc-web+proto", quiet);
            break;
        case PortalHostility::CutTrailer:
            response.set_chunked_content_provider(
                "application/grpc-web+proto", [quiet, answer](std::size_t offset, httplib::DataSink& sink) {
                    if (offset > 0) return quiet(offset, sink);
                    return sink.write(answer.data(), answer.size() - 10);
                });
            break;
        case PortalHostility::EarlyTrickle:
            // A message frame that announces 1 MiB and never completes.
            response.set_chunked_content_provider(
                "application/grpc-web+proto", [server](std::size_t offset, httplib::DataSink& sink) {
                    static const std::string frame = GrpcWebFrame(std::string(1024 * 1024, '\0'));
                    return !server->WaitWhileRunning(std::chrono::seconds(1)) &&
                           sink.write(&frame[offset % frame.size()], 1);
                });
            break;
        case PortalHostility::Stray: {
            // The answer, then as a record of its own an answer nobody asked for: the upload's OK.
            vorn::app::AppVersionUploadResponse upload;
            const auto [high, low] = UuidHalves(scenario_.NewVersionId, scenario_.NewVersionId);
            upload.mutable_id()->set_high64(high);
            upload.mutable_id()->set_low64(low);
            const auto strayBody = AnswerBody(upload.SerializeAsString());
            const auto stray = "HTTP/1.1 200 OK\r\nContent-Type: application/grpc-web+proto\r\nContent-Length: " +
                               std::to_string(strayBody.size()) + "\r\n\r\n" + strayBody;
            // The length announced is the answer's: what follows it is a second response on the wire.
            response.set_content_provider(answer.size(), "application/grpc-web+proto",
                                          [answer, stray](std::size_t, std::size_t, httplib::DataSink& sink) {
                                              return sink.write(answer.data(), answer.size()) &&
                                                     sink.write(stray.data(), stray.size());
                                          });
            break;
        }
        case PortalHostility::Trickle:
            response.set_chunked_content_provider(
                "application/grpc-web+proto", [server, answer](std::size_t offset, httplib::DataSink& sink) {
                    if (offset == answer.size()) {
                        sink.done();
                        return true;
                    }
                    return !server->WaitWhileRunning(std::chrono::seconds(1)) && sink.write(&answer[offset], 1);
                });
            break;
    }
}

void TestPortal::AnswerMalformed(PortalMalformation mode, const std::string& payload,
                                 httplib::Response& response) {
    static const std::string type = "application/grpc-web+proto";
    response.status = 200;
    const auto message = GrpcWebFrame(payload);
    switch (mode) {
        case PortalMalformation::None:
            AnswerMessage(response, payload);
            break;
        case PortalMalformation::TwoStatuses:
            response.set_content(message + TrailerFrame("grpc-status: 0\r\ngrpc-status: 13\r\n"), type);
            break;
        case PortalMalformation::HttpTrailers: {
            // The chunked framing written out by hand: the server library sends no trailers.
            const auto body = message + TrailerFrame("grpc-status: 0\r\n");
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", body.size());
            const auto chunked = size + body + "\r\n0\r\ngrpc-status: 13\r\ngrpc-message: refused\r\n\r\n";
            response.set_header("Transfer-Encoding", "chunked");
            response.set_content_provider(type, [chunked](std::size_t, httplib::DataSink& sink) {
                sink.write(chunked.data(), chunked.size());
                sink.done();
                return true;
            });
            break;
        }
        case PortalMalformation::CrInTrailer:
            response.set_content(message + TrailerFrame("x-a:1\rgrpc-status:13\r\ngrpc-status:0"), type);
            break;
        case PortalMalformation::MessageFlag02:
        case PortalMalformation::MessageFlag40:
            response.set_content(
                GrpcWebFrame(payload, mode == PortalMalformation::MessageFlag02 ? 0x02 : 0x40) +
                    TrailerFrame("grpc-status: 0\r\n"),
                type);
            break;
        case PortalMalformation::TrailerFlag81:
            response.set_content(message + GrpcWebFrame("grpc-status: 0\r\n", 0x81), type);
            break;
    }
}

void TestPortal::ServeRaw() {
    // The body is not split into frames: its bytes count as chunk bytes, while ChunkSizes,
    // Messages and MessageCount stay empty or zero.
    server_.Http().Post("/raw", [this](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& read) {
        auto call = NewCall(request);
        Sha256 hash;
        call.StreamComplete = read([&](const char* data, std::size_t size) {
            call.ChunkBytes += size;
            hash.Update(data, size);
            return true;
        });
        call.ChunkSha256 = hash.HexDigest();
        response.set_content(std::to_string(call.ChunkBytes), "text/plain");
        Record(std::move(call));
    });
}

}  // namespace kelvane::testing
