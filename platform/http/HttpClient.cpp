#include "platform/http/HttpClient.h"

#include "platform/http/Uri.h"

#include <stdexcept>

namespace kelvane::http {

bool IsAbsoluteHttpUri(std::string_view text) {
    const auto uri = ParseUri(text);
    return uri && (uri->Scheme == "http" || uri->Scheme == "https");
}

HttpClient::HttpClient(std::shared_ptr<HttpMessageHandler> handler) : handler_(std::move(handler)) {
    if (!handler_) throw std::invalid_argument("An HTTP client needs a handler.");
}

void HttpClient::SetBaseAddress(std::string absoluteUri) {
    if (!IsAbsoluteHttpUri(absoluteUri))
        throw std::invalid_argument("The base address must be an absolute http or https URI.");
    baseAddress_ = std::move(absoluteUri);
}

HttpRequest HttpClient::Prepare(HttpRequest request) const {
    const auto reference = ParseUriReference(request.Uri);
    if (!reference)
        throw std::invalid_argument(
            "The request URI is malformed: " + std::string(Describe(reference.Error)) + ".");
    if (!reference->Scheme.empty()) {
        if (!IsAbsoluteHttpUri(request.Uri))
            throw std::invalid_argument("The request URI must be an absolute http or https URI.");
    } else {
        if (!baseAddress_) throw std::invalid_argument("A relative request URI needs a base address.");
        request.Uri = ResolveReference(*ParseUri(*baseAddress_), *reference).ToString();
    }
    for (const auto& [name, value] : defaultHeaders_.Entries())
        if (!request.Headers.Contains(name)) request.Headers.Add(name, value);
    return request;
}

std::unique_ptr<HttpExchange> HttpClient::Start(HttpRequest request, std::stop_token cancel) {
    return handler_->Start(Prepare(std::move(request)), std::move(cancel));
}

HttpResponse HttpClient::Send(HttpRequest request, std::stop_token cancel) {
    return handler_->Send(Prepare(std::move(request)), std::move(cancel));
}

}  // namespace kelvane::http
