#pragma once

#include "platform/http/HttpHandler.h"
#include "platform/http/ResiliencePipeline.h"

#include <memory>

namespace kelvane::http {

// Runs each request through a resilience pipeline.
//
// A request with no body or a Buffered one goes through the whole pipeline when its response head is
// first asked for: every attempt sends a fresh copy of the request, and a failed attempt's exchange is
// aborted before the next. A Streamed body cannot be sent twice: it makes one pass through every
// strategy without retrying (the limiter's permit, both time-outs and the circuit all apply, from the
// first Write until the response head has arrived).
//
// Time-outs cover the way to the response head; reading the body afterwards is bounded only by the
// caller's token. The limiter's permit is held until the exchange is destroyed.
class ResilienceHandler final : public DelegatingHandler {
  public:
    ResilienceHandler(std::shared_ptr<HttpMessageHandler> inner,
                      std::shared_ptr<const ResiliencePipeline> pipeline);

    std::unique_ptr<HttpExchange> Start(HttpRequest request, std::stop_token cancel = {}) override;
    const ResiliencePipeline& Pipeline() const { return *pipeline_; }

  private:
    std::shared_ptr<const ResiliencePipeline> pipeline_;
};

}  // namespace kelvane::http
