#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::core {

// A program's version number: major and minor, optionally a build and then a revision, each a
// non-negative 32-bit number. An unset part equals only an unset part, so 1.2 differs from 1.2.0.
class VersionNumber {
  public:
    // Raise ArgumentError, naming the part, for a negative part.
    VersionNumber(std::int32_t major, std::int32_t minor);
    VersionNumber(std::int32_t major, std::int32_t minor, std::int32_t build);
    VersionNumber(std::int32_t major, std::int32_t minor, std::int32_t build, std::int32_t revision);

    // Two to four dot-separated decimal numbers ("1.2", "1.2.3", "1.2.3.4"), each of ASCII digits
    // only and at most 2147483647. No version for any other text.
    static std::optional<VersionNumber> TryParse(std::string_view text);

    std::int32_t Major() const noexcept { return major_; }
    std::int32_t Minor() const noexcept { return minor_; }
    std::optional<std::int32_t> Build() const noexcept { return build_; }
    std::optional<std::int32_t> Revision() const noexcept { return revision_; }

    // The set parts joined by ".": "1.2", "1.2.3" or "1.2.3.4".
    std::string ToString() const;
    std::size_t Hash() const noexcept;

    friend bool operator==(const VersionNumber&, const VersionNumber&) = default;

  private:
    std::int32_t major_;
    std::int32_t minor_;
    std::optional<std::int32_t> build_;
    std::optional<std::int32_t> revision_;
};

}  // namespace kelvane::core

template <>
struct std::hash<kelvane::core::VersionNumber> {
    std::size_t operator()(const kelvane::core::VersionNumber& v) const noexcept { return v.Hash(); }
};

template <>
struct fmt::formatter<kelvane::core::VersionNumber> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const kelvane::core::VersionNumber& v, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(v.ToString(), ctx);
    }
};
