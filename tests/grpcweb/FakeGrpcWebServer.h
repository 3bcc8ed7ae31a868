#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/HttpHandler.h"
#include "tests/grpcweb/GrpcWebTestSupport.h"

namespace kelvane::testing {

// One scripted answer of FakeGrpcWebServer: where the attempt fails, or the head and body chunks.
struct FakeAnswer {
    int StatusCode = 200;
    std::vector<std::pair<std::string, std::string>> Headers = {{"content-type", "application/grpc-web"}};
    std::vector<std::string> Body;  // one chunk per ReadBody at most
    std::vector<std::pair<std::string, std::string>> Trailers;  // HTTP trailers, there once the body ends
    std::optional<http::HttpErrorKind> StartError;
    std::optional<http::HttpErrorKind> WriteError;  // on the first Write or Complete
    std::optional<http::HttpErrorKind> HeadError;
    std::optional<http::HttpErrorKind> BodyError;  // after the chunks
    int AnswerAfterWrites = -1;  // Write number (1-based) that returns false: the server answered early
};

// What one attempt sent.
struct FakeRequest {
    http::HttpRequest Request;
    std::string Written;  // the streamed body
    int Writes = 0;
    bool Completed = false;
    bool Aborted = false;
};

// A gRPC-Web server at the level of HTTP exchanges, in place of the transport under a channel: each
// request gets the next scripted answer (the last one repeats), which can fail at any phase of the
// exchange or answer before the request stream is complete.
class FakeGrpcWebServer : public http::HttpMessageHandler {
  public:
    explicit FakeGrpcWebServer(std::vector<FakeAnswer> answers) : answers_(std::move(answers)) {}

    std::unique_ptr<http::HttpExchange> Start(http::HttpRequest request, std::stop_token) override {
        const auto& answer = answers_[std::min(requests.size(), answers_.size() - 1)];
        auto record = std::make_shared<FakeRequest>();
        record->Request = std::move(request);
        requests.push_back(record);
        if (answer.StartError)
            throw http::HttpRequestError(*answer.StartError, "POST " + record->Request.Uri + ": failed");
        return std::make_unique<Exchange>(answer, record);
    }

    std::vector<std::shared_ptr<FakeRequest>> requests;

  private:
    class Exchange : public http::HttpExchange {
      public:
        Exchange(FakeAnswer answer, std::shared_ptr<FakeRequest> record)
            : answer_(std::move(answer)), record_(std::move(record)) {
            head_.StatusCode = answer_.StatusCode;
            head_.Version = "2";
            for (const auto& [name, value] : answer_.Headers) head_.Headers.Add(name, value);
        }
        ~Exchange() override {
            if (!record_->Completed && record_->Request.BodyKind == http::HttpBodyKind::Streamed)
                record_->Aborted = true;
        }
        bool Write(std::string_view piece) override {
            CheckUsable();
            if (record_->Request.BodyKind != http::HttpBodyKind::Streamed)
                throw std::logic_error("not streamed");
            if (answer_.WriteError) throw http::HttpRequestError(*answer_.WriteError, "POST: write failed");
            ++record_->Writes;
            if (record_->Writes == answer_.AnswerAfterWrites) {
                answeredEarly_ = true;
                return false;
            }
            if (answeredEarly_) return false;
            record_->Written.append(piece);
            return true;
        }
        bool Complete() override {
            CheckUsable();
            if (answer_.WriteError) throw http::HttpRequestError(*answer_.WriteError, "POST: write failed");
            if (answeredEarly_) return false;
            record_->Completed = true;
            return true;
        }
        void Abort() noexcept override {
            record_->Aborted = !record_->Completed;
            aborted_ = true;
        }
        const http::HttpResponseHead& ReadHead() override {
            CheckUsable();
            if (record_->Request.BodyKind == http::HttpBodyKind::Streamed && !record_->Completed &&
                !answeredEarly_)
                throw std::logic_error("head read before the body was complete");
            if (answer_.HeadError) throw http::HttpRequestError(*answer_.HeadError, "POST: no answer");
            return head_;
        }
        std::size_t ReadBody(char* buffer, std::size_t size) override {
            CheckUsable();
            while (chunk_ < answer_.Body.size()) {
                const auto& chunk = answer_.Body[chunk_];
                if (offset_ < chunk.size()) {
                    const auto n = std::min(size, chunk.size() - offset_);
                    std::memcpy(buffer, chunk.data() + offset_, n);
                    offset_ += n;
                    if (offset_ == chunk.size()) {
                        ++chunk_;
                        offset_ = 0;
                    }
                    return n;
                }
                ++chunk_;
                offset_ = 0;
            }
            if (answer_.BodyError) throw http::HttpRequestError(*answer_.BodyError, "POST: body cut");
            if (!trailed_)
                for (const auto& [name, value] : answer_.Trailers) head_.Trailers.Add(name, value);
            trailed_ = true;
            return 0;
        }

      private:
        void CheckUsable() const {
            if (aborted_) throw http::HttpRequestError(http::HttpErrorKind::Canceled, "POST: aborted");
        }
        FakeAnswer answer_;
        std::shared_ptr<FakeRequest> record_;
        http::HttpResponseHead head_;
        bool answeredEarly_ = false;
        bool aborted_ = false;
        bool trailed_ = false;
        std::size_t chunk_ = 0;
        std::size_t offset_ = 0;
    };

    std::vector<FakeAnswer> answers_;
};

}  // namespace kelvane::testing
