/*
 * Wraps an HTTP exchange so that its start and then its response head or first failure are logged
 * with the elapsed time. Start builds a LoggingExchange, whose clock begins in the constructor,
 * and Begin then opens the inner exchange; the caller drives the wrapper, which forwards to it.
 * Calls other than Abort and ReadBody go through Step, which opens the optional scope and logs a
 * failure. They share the flag done_, which allows at most one closing entry per exchange.
 */
#include "hosting/HttpLoggingHandlers.h"

#include "platform/http/HttpSyntax.h"
#include "platform/logging/LogDefinition.h"

#include <chrono>
#include <optional>

namespace kelvane::hosting {

namespace {

using logging::LogDefinition;
using logging::LogLevel;

constexpr LogDefinition kLogRequestProcessingStart{"LogRequestProcessingStart", LogLevel::Information,
                                                   "Start processing HTTP request {HttpMethod} {Uri}"};
constexpr LogDefinition kLogRequestProcessingEnd{
    "LogRequestProcessingEnd", LogLevel::Information,
    "End processing HTTP request after {ElapsedMilliseconds}ms - {StatusCode}"};
constexpr LogDefinition kLogRequestProcessingFailed{"LogRequestProcessingFailed", LogLevel::Information,
                                                    "HTTP request failed after {ElapsedMilliseconds}ms"};
constexpr LogDefinition kLogAttemptSending{"LogAttemptSending", LogLevel::Information,
                                           "Sending HTTP request {HttpMethod} {Uri}"};
constexpr LogDefinition kLogAttemptHeadersReceived{
    "LogAttemptHeadersReceived", LogLevel::Information,
    "Received HTTP response headers after {ElapsedMilliseconds}ms - {StatusCode}"};
constexpr LogDefinition kLogAttemptFailed{"LogAttemptFailed", LogLevel::Information,
                                          "HTTP request failed after {ElapsedMilliseconds}ms"};

constexpr std::string_view kScopeTemplate = "HTTP {HttpMethod} {Uri}";

// The references point at the constants above, which live as long as the program, so an exchange
// may keep them.
struct Entries {
    const LogDefinition& Start;
    const LogDefinition& End;
    const LogDefinition& Failed;
    bool Scoped;
};

constexpr Entries kOuter{kLogRequestProcessingStart, kLogRequestProcessingEnd, kLogRequestProcessingFailed,
                         true};
constexpr Entries kInner{kLogAttemptSending, kLogAttemptHeadersReceived, kLogAttemptFailed, false};

// Logs around an inner exchange: the start, then the head or the first failure before it.
class LoggingExchange final : public http::HttpExchange {
  public:
    LoggingExchange(const Entries& entries, std::shared_ptr<logging::ILogger> logger,
                    http::TimeProvider& time, std::string method, std::string uri)
        : entries_(entries),
          logger_(std::move(logger)),
          time_(time),
          method_(std::move(method)),
          uri_(std::move(uri)),
          started_(time.Now()) {}

    // Must succeed before any other call, since the others use inner_ unchecked. If inner.Start
    // throws, Step logs the failure and rethrows, so the caller never receives the exchange.
    void Begin(http::HttpMessageHandler& inner, http::HttpRequest request, std::stop_token cancel) {
        Step([&] {
            entries_.Start(*logger_, method_, uri_);
            inner_ = inner.Start(std::move(request), std::move(cancel));
            return 0;
        });
    }

    bool Write(std::string_view piece) override {
        return Step([&] { return inner_->Write(piece); });
    }
    bool Complete() override {
        return Step([&] { return inner_->Complete(); });
    }
    // An aborted request gets no closing entry, and later calls that fail because of the abort are
    // not logged either.
    void Abort() noexcept override {
        done_ = true;
        inner_->Abort();
    }
    const http::HttpResponseHead& ReadHead() override {
        // The lambda returns a pointer because returning the head itself would copy it; the caller
        // gets a reference to the head of the inner exchange.
        return *Step([&] {
            const auto& head = inner_->ReadHead();
            if (!done_) {
                // Set before writing, so that a logger that throws here does not also cause a
                // failure entry, and a second ReadHead logs nothing.
                done_ = true;
                entries_.End(*logger_, ElapsedMilliseconds(), head.StatusCode);
            }
            return &head;
        });
    }
    std::size_t ReadBody(char* buffer, std::size_t size) override { return inner_->ReadBody(buffer, size); }

  private:
    // Fractions are kept: 1,500 microseconds give 1.5.
    double ElapsedMilliseconds() const {
        return std::chrono::duration<double, std::milli>(time_.Now() - started_).count();
    }

    // Runs one call into the inner exchange inside the scope; a failure before the head is logged once.
    template <class Call>
    auto Step(Call call) -> decltype(call()) {
        // Declared outside the try block so that the scope is still open when the catch block
        // writes the failure entry.
        std::unique_ptr<logging::LogScope> scope;
        if (entries_.Scoped)
            scope = logger_->BeginScope(
                logging::LogState(kScopeTemplate, {logging::LogValue(method_), logging::LogValue(uri_)}));
        try {
            return call();
        } catch (...) {
            if (!done_) {
                done_ = true;
                entries_.Failed.WithError(*logger_, std::current_exception(), ElapsedMilliseconds());
            }
            throw;
        }
    }

    const Entries& entries_;
    std::shared_ptr<logging::ILogger> logger_;
    http::TimeProvider& time_;
    std::string method_;
    std::string uri_;
    http::TimeProvider::TimePoint started_;
    std::unique_ptr<http::HttpExchange> inner_;
    bool done_ = false;
};

}  // namespace

template <HttpLoggingPlace Place>
std::unique_ptr<http::HttpExchange> HttpLoggingHandler<Place>::Start(http::HttpRequest request,
                                                                     std::stop_token cancel) {
    const Entries& entries = Place == HttpLoggingPlace::RequestScope ? kOuter : kInner;
    // The method and URI are copied here, before the request is moved away by Begin.
    auto exchange = std::make_unique<LoggingExchange>(entries, logger_, time_, request.Method,
                                                      http::UriForDisplay(request.Uri));
    exchange->Begin(Inner(), std::move(request), std::move(cancel));
    return exchange;
}

// The body of Start is not in the header, so both places must be instantiated here or their users
// fail to link.
template class HttpLoggingHandler<HttpLoggingPlace::RequestScope>;
template class HttpLoggingHandler<HttpLoggingPlace::Attempt>;

}  // namespace kelvane::hosting
