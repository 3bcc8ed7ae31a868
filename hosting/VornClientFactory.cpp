/*
 * Scans a User-Agent text from left to right and builds HTTP clients that carry it.
 * CreateHttpClient sets the version policy, then the User-Agent when the version record has one,
 * then the base address. A refused text throws before the client is returned, and the unique_ptr
 * frees the half-made client.
 */
#include "hosting/VornClientFactory.h"

#include "core/Errors.h"
#include "platform/http/HttpSyntax.h"

namespace kelvane::hosting {

namespace {

std::size_t TokenEnd(std::string_view text, std::size_t pos) {
    while (pos < text.size() && http::IsTokenChar(text[pos])) ++pos;
    return pos;
}

}  // namespace

bool IsValidUserAgent(std::string_view text) {
    std::size_t pos = 0;
    bool any = false;
    while (pos < text.size()) {
        if (any) {
            // Blanks between the parts, and only between them.
            std::size_t blanks = pos;
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
            // In "app/1.0 (x)" the first part ends at index 7 and the blank leads to "(" at 8. Two
            // parts that touch fail here, as does a trailing blank.
            if (pos == blanks || pos == text.size()) return false;
        }
        if (text[pos] == '(') {
            int depth = 0;
            for (; pos < text.size(); ++pos) {
                char c = text[pos];
                if (c == '\\') {
                    // A backslash takes the next character with it, so the first ")" in "(\))"
                    // leaves the depth at 1.
                    if (++pos == text.size()) return false;
                    continue;
                }
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
                if (c == 0x7f) return false;
                if (c == '(') ++depth;
                // Nested comments count up and down: "(a(b))" runs 1, 2, 1, 0. Breaking here
                // leaves pos on the closing parenthesis, so pos at the end means it was never
                // closed.
                if (c == ')' && --depth == 0) break;
            }
            if (pos == text.size()) return false;
            ++pos;
        } else {
            std::size_t end = TokenEnd(text, pos);
            if (end == pos) return false;
            pos = end;
            if (pos < text.size() && text[pos] == '/') {
                end = TokenEnd(text, pos + 1);
                // A slash promises a version, so "app/" is refused.
                if (end == pos + 1) return false;
                pos = end;
            }
        }
        any = true;
    }
    return any;
}

VornClientFactory::VornClientFactory(std::shared_ptr<const core::VornAppVersion> version,
                                     std::shared_ptr<IVornHttpHandlers> handlers)
    : handlers_(std::move(handlers)), version_(std::move(version)) {}

std::unique_ptr<http::HttpClient> VornClientFactory::CreateHttpClient(
    std::shared_ptr<http::HttpMessageHandler> handler, const std::optional<std::string>& baseAddress) const {
    auto client = std::make_unique<http::HttpClient>(std::move(handler));
    client->DefaultRequestVersion = "3.0";
    client->DefaultVersionPolicy = http::HttpVersionPolicy::RequestVersionOrLower;
    if (version_ && version_->UserAgent()) {
        const std::string& userAgent = *version_->UserAgent();
        if (!IsValidUserAgent(userAgent))
            throw core::FormatError("The User-Agent value '" + userAgent + "' is not valid.");
        client->DefaultRequestHeaders().Add("User-Agent", userAgent);
    }
    if (baseAddress) client->SetBaseAddress(*baseAddress);
    return client;
}

}  // namespace kelvane::hosting
