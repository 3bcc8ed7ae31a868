#include "platform/http/ResilienceHandler.h"

#include <stdexcept>

namespace kelvane::http {

namespace {

HttpRequestError Aborted() {
    return HttpRequestError(HttpErrorKind::Canceled, "The request was aborted.");
}

// What both kinds of exchange keep: the chain below, the pipeline, the request and the caller's token.
class PipelineExchange : public HttpExchange {
  public:
    PipelineExchange(std::shared_ptr<HttpMessageHandler> inner,
                     std::shared_ptr<const ResiliencePipeline> pipeline, HttpRequest request,
                     std::stop_token cancel)
        : inner_(std::move(inner)),
          pipeline_(std::move(pipeline)),
          request_(std::move(request)),
          cancel_(std::move(cancel)) {}

  protected:
    std::shared_ptr<HttpMessageHandler> inner_;
    std::shared_ptr<const ResiliencePipeline> pipeline_;
    HttpRequest request_;
    std::stop_token cancel_;
    std::exception_ptr failed_;  // the answer to every call after a failure
    bool aborted_ = false;
};

// A request that may be sent again: the pipeline runs when the head is first asked for, and every
// attempt sends its own copy of the request.
class RepeatableExchange final : public PipelineExchange {
  public:
    using PipelineExchange::PipelineExchange;

    bool Write(std::string_view) override { throw std::logic_error("Write takes a streamed body only"); }
    bool Complete() override { throw std::logic_error("Complete takes a streamed body only"); }
    void Abort() noexcept override {
        aborted_ = true;
        if (result_.Exchange) result_.Exchange->Abort();
    }

    const HttpResponseHead& ReadHead() override {
        if (aborted_) throw Aborted();
        if (failed_) std::rethrow_exception(failed_);
        if (!result_.Exchange) {
            try {
                result_ = pipeline_->Execute(
                    [this](std::stop_token token) {
                        ResilienceResult attempt;
                        attempt.Exchange = inner_->Start(request_, std::move(token));
                        attempt.Response = &attempt.Exchange->ReadHead();
                        return attempt;
                    },
                    cancel_);
            } catch (...) {
                failed_ = std::current_exception();
                throw;
            }
        }
        return *result_.Response;
    }

    std::size_t ReadBody(char* buffer, std::size_t size) override {
        if (aborted_) throw Aborted();
        ReadHead();
        return result_.Exchange->ReadBody(buffer, size);
    }

  private:
    ResilienceResult result_;
};

// A streamed body: one pass through every strategy, entered at the first Write, Complete or ReadHead
// and left when the head has arrived or the request has failed.
class SinglePassExchange final : public PipelineExchange {
  public:
    using PipelineExchange::PipelineExchange;

    bool Write(std::string_view piece) override {
        return Guard([&] { return Begin().Write(piece); });
    }
    bool Complete() override {
        return Guard([&] { return Begin().Complete(); });
    }
    void Abort() noexcept override {
        aborted_ = true;
        if (exchange_) exchange_->Abort();
    }

    const HttpResponseHead& ReadHead() override {
        if (head_) return *head_;
        return *Guard([&] {
            auto& head = Begin().ReadHead();
            Finish(nullptr, &head);
            head_ = &head;
            return head_;
        });
    }

    std::size_t ReadBody(char* buffer, std::size_t size) override {
        ReadHead();
        return exchange_->ReadBody(buffer, size);
    }

  private:
    HttpExchange& Begin() {
        if (aborted_) throw Aborted();
        if (failed_) std::rethrow_exception(failed_);
        if (!exchange_) {
            pass_ = pipeline_->EnterOnce(cancel_);
            exchange_ = inner_->Start(std::move(request_), pass_->Token());
        }
        return *exchange_;
    }

    // Runs one step; a failure ends the pass (a time-out that ran out becomes the error) and stays the
    // answer to every later call.
    template <class Step>
    auto Guard(Step step) -> decltype(step()) {
        try {
            return step();
        } catch (...) {
            if (failed_ || aborted_) throw;
            std::exception_ptr error = std::current_exception();
            Finish(error, nullptr);
            std::rethrow_exception(failed_);
        }
    }

    void Finish(std::exception_ptr error, const HttpResponseHead* head) {
        if (pass_) pass_->Leave(error, head);
        if (error) {
            failed_ = error;
            if (exchange_) exchange_->Abort();
            std::rethrow_exception(error);
        }
    }

    std::unique_ptr<ResiliencePipeline::SinglePass> pass_;
    std::unique_ptr<HttpExchange> exchange_;  // after pass_: destroyed before the permit is freed
    const HttpResponseHead* head_ = nullptr;
};

}  // namespace

ResilienceHandler::ResilienceHandler(std::shared_ptr<HttpMessageHandler> inner,
                                     std::shared_ptr<const ResiliencePipeline> pipeline)
    : DelegatingHandler(std::move(inner)), pipeline_(std::move(pipeline)) {
    if (!pipeline_) throw std::invalid_argument("A resilience handler needs a pipeline.");
}

std::unique_ptr<HttpExchange> ResilienceHandler::Start(HttpRequest request, std::stop_token cancel) {
    if (request.BodyKind == HttpBodyKind::Streamed)
        return std::make_unique<SinglePassExchange>(InnerHandler(), pipeline_, std::move(request),
                                                    std::move(cancel));
    return std::make_unique<RepeatableExchange>(InnerHandler(), pipeline_, std::move(request),
                                                std::move(cancel));
}

}  // namespace kelvane::http
