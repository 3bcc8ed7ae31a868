#pragma once

// Parsing, text and ordering of the SemanticVersion message. An absent version is a null pointer;
// it ranks below every present version, and two absent versions rank equal.

// glibc's major() and minor() macros (<sys/sysmacros.h>) would rewrite the message's accessors.
#ifdef major
#undef major
#endif
#ifdef minor
#undef minor
#endif

#include "core/semantic_version.pb.h"

#include <compare>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::core::SemanticVersion {

// Two to four dotted whole numbers ("1.2", "1.2.3", "1.2.3.4"); each may carry blanks around it and
// a sign, must not be negative (but "-0" is 0) and must fit 2147483647. A fourth part is checked
// and dropped. Absent input or any other text gives a null pointer. Never raises.
std::unique_ptr<vorn::SemanticVersion> Parse(std::optional<std::string_view> input);
bool TryParse(std::optional<std::string_view> input, std::unique_ptr<vorn::SemanticVersion>& result);

// "major.minor.patch" in plain decimal digits.
std::string ToVersionString(const vorn::SemanticVersion& version);

// -1, 0 or 1 by major, minor and patch; an absent other gives 1. Unknown fields play no part.
int CompareTo(const vorn::SemanticVersion& version, const vorn::SemanticVersion* other);

// A version or its absence, for comparisons in which either side may be absent:
//   SemanticVersion::Maybe(newest) < manifestVersion
class Maybe {
  public:
    constexpr Maybe(std::nullptr_t) noexcept {}
    constexpr Maybe(const vorn::SemanticVersion* version) noexcept : version_(version) {}
    constexpr Maybe(const vorn::SemanticVersion& version) noexcept : version_(&version) {}
    Maybe(const std::unique_ptr<vorn::SemanticVersion>& version) noexcept : version_(version.get()) {}

    const vorn::SemanticVersion* get() const noexcept { return version_; }

    friend bool operator==(Maybe a, Maybe b) noexcept;
    friend std::strong_ordering operator<=>(Maybe a, Maybe b) noexcept;

  private:
    const vorn::SemanticVersion* version_ = nullptr;
};

}  // namespace kelvane::core::SemanticVersion

namespace vorn {

// Present versions compare by their three numbers alone (unknown fields play no part).
bool operator==(const SemanticVersion& a, const SemanticVersion& b) noexcept;
std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) noexcept;

}  // namespace vorn
