#include "platform/http/HttpHandler.h"

#include <algorithm>

#include "platform/text/Ascii.h"

namespace kelvane::http {

void HttpHeaders::Add(std::string name, std::string value) {
    entries_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::Set(std::string name, std::string value) {
    // Must run before name is moved from. The new field goes to the end, not to the place of the
    // old one.
    std::erase_if(entries_, [&](const auto& entry) { return text::EqualsIgnoreCase(entry.first, name); });
    Add(std::move(name), std::move(value));
}

// The view points into the stored value, so it must not outlive a change to the headers.
std::optional<std::string_view> HttpHeaders::Get(std::string_view name) const {
    for (const auto& [key, value] : entries_)
        if (text::EqualsIgnoreCase(key, name)) return std::string_view(value);
    return std::nullopt;
}

HttpResponse HttpMessageHandler::Send(HttpRequest request, std::stop_token cancel) {
    if (request.BodyKind == HttpBodyKind::Streamed)
        throw std::logic_error("Send takes no streamed body: start the exchange and write it");
    auto exchange = Start(std::move(request), std::move(cancel));
    HttpResponse response;
    const auto& head = exchange->ReadHead();
    response.Head = head;
    char buffer[64 * 1024];
    for (std::size_t got; (got = exchange->ReadBody(buffer, sizeof buffer)) > 0;)
        response.Content.append(buffer, got);
    response.Head.Trailers = head.Trailers;
    return response;
}

}  // namespace kelvane::http
