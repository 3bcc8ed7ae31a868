/*
 * Reads dotted text into a SemanticVersion message and orders such messages by major, then minor,
 * then patch. Parse splits the text with ReadDottedParts and has TryReadPart check each piece. The
 * comparisons of present versions meet in Compare, which takes references, so callers settle the
 * null cases first.
 */
#include "core/SemanticVersion.h"

#include "core/DottedParts.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace kelvane::core::SemanticVersion {
namespace {

bool IsBlank(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// One part: blanks, an optional sign, digits, blanks, then only NUL characters.
bool TryReadPart(std::string_view part, std::uint32_t& value) noexcept {
    std::size_t i = 0;
    while (i < part.size() && IsBlank(part[i])) {
        ++i;
    }
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) {
        negative = part[i] == '-';
        ++i;
    }
    const std::size_t digitsStart = i;
    std::uint64_t number = 0;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        number = number * 10 + static_cast<std::uint64_t>(part[i] - '0');
        // Checked after each digit, so number stays below 21474836480 and cannot overflow 64 bits
        // however long the text is.
        if (number > 2147483647) {
            return false;
        }
    }
    // Refuses an empty part and a lone sign, as in "1..2" or "1.+".
    if (i == digitsStart) {
        return false;
    }
    while (i < part.size() && IsBlank(part[i])) {
        ++i;
    }
    while (i < part.size() && part[i] == '\0') {
        ++i;
    }
    // Leftover characters refuse the part, so "3-beta" fails; "-0" passes because a minus is
    // refused only before a nonzero number.
    if (i != part.size() || (negative && number != 0)) {
        return false;
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

int Compare(const vorn::SemanticVersion& a, const vorn::SemanticVersion& b) noexcept {
    // Numbers are compared, not text: 1.10.0 against 1.9.9 first differs at 10 and 9 and gives 1.
    const std::array<std::uint32_t, 3> left{a.major(), a.minor(), a.patch()};
    const std::array<std::uint32_t, 3> right{b.major(), b.minor(), b.patch()};
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace

std::unique_ptr<vorn::SemanticVersion> Parse(std::optional<std::string_view> input) {
    if (!input.has_value()) {
        return nullptr;
    }
    std::array<std::uint32_t, 4> parts{};
    const std::optional<std::size_t> count = ReadDottedParts(*input, parts, TryReadPart);
    if (!count || *count < 2) {
        return nullptr;
    }
    auto version = std::make_unique<vorn::SemanticVersion>();
    version->set_major(parts[0]);
    version->set_minor(parts[1]);
    version->set_patch(parts[2]);
    return version;
}

bool TryParse(std::optional<std::string_view> input, std::unique_ptr<vorn::SemanticVersion>& result) {
    // The old result is replaced even on failure, so the caller is then left with a null pointer.
    result = Parse(input);
    return result != nullptr;
}

std::string ToVersionString(const vorn::SemanticVersion& version) {
    return fmt::format("{}.{}.{}", version.major(), version.minor(), version.patch());
}

int CompareTo(const vorn::SemanticVersion& version, const vorn::SemanticVersion* other) {
    return other == nullptr ? 1 : Compare(version, *other);
}

bool operator==(Maybe a, Maybe b) noexcept {
    // With at least one side null, the pointers match only when both are null.
    if (a.version_ == nullptr || b.version_ == nullptr) {
        return a.version_ == b.version_;
    }
    return a.version_ == b.version_ || Compare(*a.version_, *b.version_) == 0;
}

std::strong_ordering operator<=>(Maybe a, Maybe b) noexcept {
    if (a.version_ == nullptr || b.version_ == nullptr) {
        // false orders before true, so an absent version comes out below a present one.
        return (a.version_ != nullptr) <=> (b.version_ != nullptr);
    }
    return Compare(*a.version_, *b.version_) <=> 0;
}

}  // namespace kelvane::core::SemanticVersion

namespace vorn {

bool operator==(const SemanticVersion& a, const SemanticVersion& b) noexcept {
    return kelvane::core::SemanticVersion::Maybe(a) == kelvane::core::SemanticVersion::Maybe(b);
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) noexcept {
    return kelvane::core::SemanticVersion::Maybe(a) <=> kelvane::core::SemanticVersion::Maybe(b);
}

}  // namespace vorn
