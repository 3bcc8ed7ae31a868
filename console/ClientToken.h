#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/VornGuid.h"

namespace kelvane::console {

// A developer token as given on the command line. The text is a secret: it goes out only as the
// bearer credential of the portal connection, so nothing here puts it into an error or a log.
class ClientToken final {
  public:
    // No token for a text of fewer than 16 or more than 512 characters, one that is not strict
    // base64url (no padding, no "+" or "/", no blanks) or one that decodes to fewer than 32
    // bytes. Never raises.
    static std::optional<ClientToken> Parse(std::string_view text);
    // True for a character a token text may hold: one of base64url.
    static bool IsTokenCharacter(char c) noexcept;

    // The token exactly as given.
    const std::string& Raw() const noexcept { return raw_; }
    // Decoded bytes 0 to 15 and 16 to 31; bytes past the 32nd are not looked at.
    core::VornGuid LeadingGuid() const noexcept { return leading_; }
    core::VornGuid TrailingGuid() const noexcept { return trailing_; }

    bool Equals(const ClientToken& other) const noexcept {
        return leading_ == other.leading_ && trailing_ == other.trailing_ && raw_ == other.raw_;
    }
    friend bool operator==(const ClientToken& a, const ClientToken& b) noexcept { return a.Equals(b); }

    // Combines the text and both identifiers; valid within one run only.
    std::size_t GetHashCode() const noexcept;

    // The raw text. Callers must keep it out of every output.
    const std::string& ToString() const noexcept { return raw_; }

  private:
    ClientToken(std::string raw, core::VornGuid leading, core::VornGuid trailing)
        : raw_(std::move(raw)), leading_(leading), trailing_(trailing) {}

    std::string raw_;
    core::VornGuid leading_;
    core::VornGuid trailing_;
};

}  // namespace kelvane::console

template <>
struct std::hash<kelvane::console::ClientToken> {
    std::size_t operator()(const kelvane::console::ClientToken& token) const noexcept {
        return token.GetHashCode();
    }
};
