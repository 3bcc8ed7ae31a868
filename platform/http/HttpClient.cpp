/*
 * Turns a caller's request into one the handler chain can send. Start and Send both pass it
 * through Prepare, which resolves a relative URI against the base address and fills in default
 * headers, and then hand it to the handler. Prepare works on its own copy, so the client's
 * defaults and base address stay unchanged.
 */
#include "platform/http/HttpClient.h"

#include "platform/text/Ascii.h"

#include <stdexcept>

namespace kelvane::http {

namespace {

// The length of "scheme://authority" in an absolute URI.
std::size_t OriginLength(std::string_view uri) {
    // Needs a URI that contains "://". Prepare passes only the base address, which SetBaseAddress
    // has checked.
    auto start = uri.find("://") + 3;
    auto end = uri.find_first_of("/?#", start);
    return end == std::string_view::npos ? uri.size() : end;
}

}  // namespace

bool IsAbsoluteHttpUri(std::string_view text) {
    std::string_view rest;
    if (text::StartsWithIgnoreCase(text, "https://"))
        rest = text.substr(8);
    else if (text::StartsWithIgnoreCase(text, "http://"))
        rest = text.substr(7);
    else
        return false;
    auto host = rest.substr(0, rest.find_first_of("/?#"));
    // Cuts at the last '@', so that user information is not taken for the host.
    if (auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    // Refuses an authority with only a port, such as ":80", and white space anywhere in the text,
    // not just in the host.
    return !host.empty() && host.front() != ':' && text.find_first_of(" \t\r\n") == std::string_view::npos;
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
    if (!IsAbsoluteHttpUri(request.Uri)) {
        if (!baseAddress_) throw std::invalid_argument("A relative request URI needs a base address.");
        const std::string& base = *baseAddress_;
        // A leading slash replaces the base's whole path: base path /v1/items with /users gives
        // /users.
        if (!request.Uri.empty() && request.Uri.front() == '/') {
            request.Uri = base.substr(0, OriginLength(base)) + request.Uri;
        } else {
            // Beside the base's last path segment.
            auto pathEnd = base.find_first_of("?#", OriginLength(base));
            auto directory = base.substr(0, pathEnd == std::string::npos ? base.size() : pathEnd);
            // Base path /v1/items?x=1 with "users" loses its query, is cut to /v1/ and becomes
            // /v1/users. A base path ending in a slash is kept whole.
            auto slash = directory.rfind('/');
            // Without a path, the last slash found belongs to "://", and cutting there would
            // remove the host.
            if (slash == std::string::npos || slash < OriginLength(base))
                directory += "/";
            else
                directory.erase(slash + 1);
            request.Uri = directory + request.Uri;
        }
    }
    // Names compare ignoring case, so a request's own "accept" keeps out a default "Accept".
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
