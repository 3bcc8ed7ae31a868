#include "console/ClientToken.h"

#include <span>
#include <vector>

#include "core/VornBase64Url.h"
#include "core/VornGuidInternals.h"

namespace kelvane::console {

namespace {

constexpr std::size_t MinimumLength = 16;
constexpr std::size_t MaximumLength = 512;
constexpr std::size_t IdentifierBytes = 16;

}  // namespace

std::optional<ClientToken> ClientToken::Parse(std::string_view text) {
    // Characters outside ASCII never decode, so counting bytes and counting characters agree
    // on every text that can pass.
    if (text.size() < MinimumLength || text.size() > MaximumLength) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> decoded(text.size());
    std::size_t written = 0;
    // Four characters carry three bytes, so the buffer has room to spare. Reaching 32 bytes takes
    // at least 43 characters: a text of 16 to 42 passes the length check but ends here.
    if (!core::VornBase64Url::TrySafeDecodeBase64UrlChars(text, decoded, written) ||
        written < 2 * IdentifierBytes) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> bytes(decoded);
    const core::VornGuid leading(
        core::VornGuidInternals::FromReadOnlySpan(bytes.subspan(0, IdentifierBytes)));
    const core::VornGuid trailing(
        core::VornGuidInternals::FromReadOnlySpan(bytes.subspan(IdentifierBytes, IdentifierBytes)));
    return ClientToken(std::string(text), leading, trailing);
}

bool ClientToken::IsTokenCharacter(char c) noexcept {
    return core::VornBase64Url::IsAlphabetCharacter(c);
}

std::size_t ClientToken::GetHashCode() const noexcept {
    std::size_t hash = std::hash<std::string>{}(raw_);
    // Covers the same three fields as Equals, so equal tokens hash alike; keep the two in step.
    for (const auto& id : {leading_, trailing_}) {
        hash = hash * 31 + static_cast<std::uint32_t>(id.GetHashCode());
    }
    return hash;
}

}  // namespace kelvane::console
