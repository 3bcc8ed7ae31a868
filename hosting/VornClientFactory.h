#pragma once

#include "core/VornAppVersion.h"
#include "hosting/IVornHttpHandlers.h"
#include "platform/http/HttpClient.h"

#include <memory>
#include <optional>
#include <string>

namespace kelvane::hosting {

// Makes HTTP clients that name the program by its user agent.
class VornClientFactory {
  public:
    VornClientFactory(std::shared_ptr<const core::VornAppVersion> version,
                      std::shared_ptr<IVornHttpHandlers> handlers);

    // A new client over handler (shared, never ended by the client: the chains belong to the handler
    // set), asking for HTTP/3 or lower, with the version record's UserAgent as its User-Agent and the
    // base address when given. Raises core::FormatError for a UserAgent that is no valid User-Agent
    // value, std::invalid_argument for a base address that is no absolute URI.
    std::unique_ptr<http::HttpClient> CreateHttpClient(
        std::shared_ptr<http::HttpMessageHandler> handler,
        const std::optional<std::string>& baseAddress = std::nullopt) const;

    const std::shared_ptr<IVornHttpHandlers>& Handlers() const { return handlers_; }

  private:
    std::shared_ptr<IVornHttpHandlers> handlers_;
    std::shared_ptr<const core::VornAppVersion> version_;
};

// Whether text is a User-Agent value: products ("name" or "name/version", each a token) and
// parenthesised comments, separated by blanks.
bool IsValidUserAgent(std::string_view text);

}  // namespace kelvane::hosting
