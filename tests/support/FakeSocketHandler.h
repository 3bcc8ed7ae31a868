#pragma once

#include "platform/http/HttpHandler.h"
#include "platform/http/TimeProvider.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::testing {

// One scripted answer of FakeSocketHandler.
struct FakeReply {
    int Status = 200;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    // Time the head takes to arrive, waited on the handler's clock under the request's token.
    std::chrono::nanoseconds Latency{0};
    // A transport failure instead of an answer.
    std::optional<http::HttpErrorKind> Error;
};

// What an exchange of FakeSocketHandler saw.
struct FakeAttempt {
    http::HttpRequest Request;
    std::string StreamedBody;
    bool Completed = false;
    bool Aborted = false;
    std::chrono::nanoseconds StartedAt{0};  // on the handler's clock, since its start
};

// A socket handler with scripted answers (the last one repeats) that arrive after a latency on a
// test clock, under the resilience pipelines.
class FakeSocketHandler final : public http::HttpMessageHandler {
  public:
    explicit FakeSocketHandler(http::TimeProvider& time, std::vector<FakeReply> replies = {FakeReply{}},
                             std::function<void()> onDestroy = {})
        : time_(time),
          origin_(time.Now()),
          replies_(replies.begin(), replies.end()),
          onDestroy_(std::move(onDestroy)) {}
    ~FakeSocketHandler() override {
        if (onDestroy_) onDestroy_();
    }

    std::unique_ptr<http::HttpExchange> Start(http::HttpRequest request, std::stop_token cancel) override {
        std::lock_guard lock(mutex_);
        FakeReply reply = replies_.front();
        if (replies_.size() > 1) replies_.pop_front();
        attempts_.push_back(FakeAttempt{request, {}, false, false, time_.Now() - origin_});
        ++live_;
        return std::make_unique<Exchange>(*this, attempts_.size() - 1, std::move(reply), std::move(cancel));
    }

    std::vector<FakeAttempt> Attempts() const {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    // Exchanges started and not yet destroyed.
    int Live() const { return live_; }

  private:
    class Exchange final : public http::HttpExchange {
      public:
        Exchange(FakeSocketHandler& owner, std::size_t index, FakeReply reply, std::stop_token cancel)
            : owner_(owner), index_(index), reply_(std::move(reply)), cancel_(std::move(cancel)) {}
        ~Exchange() override {
            if (!done_) Update([](FakeAttempt& a) { a.Aborted = true; });
            --owner_.live_;
        }
        bool Write(std::string_view piece) override {
            Check();
            Update([&](FakeAttempt& a) { a.StreamedBody.append(piece); });
            return true;
        }
        bool Complete() override {
            Check();
            Update([](FakeAttempt& a) { a.Completed = true; });
            return true;
        }
        void Abort() noexcept override {
            aborted_ = true;
            Update([](FakeAttempt& a) { a.Aborted = true; });
        }
        const http::HttpResponseHead& ReadHead() override {
            if (head_) return *head_;
            Check();
            if (reply_.Latency > std::chrono::nanoseconds::zero() &&
                !owner_.time_.Delay(reply_.Latency, cancel_))
                throw http::HttpRequestError(http::HttpErrorKind::Canceled, "canceled");
            if (reply_.Error) throw http::HttpRequestError(*reply_.Error, "scripted failure");
            head_.emplace();
            head_->StatusCode = reply_.Status;
            head_->Version = "2";
            for (const auto& [name, value] : reply_.Headers) head_->Headers.Add(name, value);
            return *head_;
        }
        std::size_t ReadBody(char* buffer, std::size_t size) override {
            ReadHead();
            Check();
            std::size_t n = std::min(size, reply_.Body.size() - read_);
            std::copy_n(reply_.Body.data() + read_, n, buffer);
            read_ += n;
            if (read_ == reply_.Body.size()) done_ = true;
            return n;
        }

      private:
        void Check() {
            if (aborted_ || cancel_.stop_requested())
                throw http::HttpRequestError(http::HttpErrorKind::Canceled, "canceled");
        }
        template <class F>
        void Update(F f) {
            std::lock_guard lock(owner_.mutex_);
            f(owner_.attempts_[index_]);
        }
        FakeSocketHandler& owner_;
        std::size_t index_;
        FakeReply reply_;
        std::stop_token cancel_;
        std::optional<http::HttpResponseHead> head_;
        std::size_t read_ = 0;
        bool aborted_ = false;
        bool done_ = false;
    };

    http::TimeProvider& time_;
    http::TimeProvider::TimePoint origin_;
    mutable std::mutex mutex_;
    std::deque<FakeReply> replies_;
    std::vector<FakeAttempt> attempts_;
    std::atomic<int> live_{0};
    std::function<void()> onDestroy_;
};

}  // namespace kelvane::testing
