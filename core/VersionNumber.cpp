/*
 * Builds, reads, prints and hashes a version of two to four parts, where build and revision may be
 * unset. The constructors chain from the shortest to the longest, so a revision is set only
 * together with a build. TryParse accepts plain digits and picks the constructor by the number of
 * parts found.
 */
#include "core/VersionNumber.h"

#include "core/DottedParts.h"
#include "core/Errors.h"

#include <array>
#include <functional>

namespace kelvane::core {
namespace {

// Returns the value so that the check can sit in an initializer list.
std::int32_t NotNegative(std::int32_t value, const char* name) {
    if (value < 0) {
        throw ArgumentError("Version parts must not be negative.", name);
    }
    return value;
}

// Takes no blanks or signs, so " 1" and "+1" are refused, while "01" reads as 1.
bool TryReadNumber(std::string_view digits, std::int32_t& value) noexcept {
    if (digits.empty()) {
        return false;
    }
    std::int64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
        if (number > 2147483647) {
            return false;
        }
    }
    value = static_cast<std::int32_t>(number);
    return true;
}

}  // namespace

VersionNumber::VersionNumber(std::int32_t major, std::int32_t minor)
    : major_(NotNegative(major, "major")), minor_(NotNegative(minor, "minor")) {}

VersionNumber::VersionNumber(std::int32_t major, std::int32_t minor, std::int32_t build)
    : VersionNumber(major, minor) {
    build_ = NotNegative(build, "build");
}

VersionNumber::VersionNumber(std::int32_t major, std::int32_t minor, std::int32_t build,
                             std::int32_t revision)
    : VersionNumber(major, minor, build) {
    revision_ = NotNegative(revision, "revision");
}

std::optional<VersionNumber> VersionNumber::TryParse(std::string_view text) {
    std::array<std::int32_t, 4> parts{};
    const std::optional<std::size_t> count = ReadDottedParts(text, parts, TryReadNumber);
    if (!count) {
        return std::nullopt;
    }
    // The parts hold no negative number here, so the constructors do not raise. A lone "7" gives a
    // count of 1 and no version.
    switch (*count) {
        case 2:
            return VersionNumber(parts[0], parts[1]);
        case 3:
            return VersionNumber(parts[0], parts[1], parts[2]);
        case 4:
            return VersionNumber(parts[0], parts[1], parts[2], parts[3]);
        default:
            return std::nullopt;
    }
}

std::string VersionNumber::ToString() const {
    std::string text = fmt::format("{}.{}", major_, minor_);
    if (build_) {
        text += fmt::format(".{}", *build_);
        if (revision_) {
            text += fmt::format(".{}", *revision_);
        }
    }
    return text;
}

std::size_t VersionNumber::Hash() const noexcept {
    // An unset part hashes as -1, which no set part can be.
    std::size_t hash = 17;
    // So 1.2 feeds in 1, 2, -1, -1 and 1.2.0 feeds in 1, 2, 0, -1; the multiplication makes the
    // order of the parts count.
    for (const std::int32_t part : {major_, minor_, build_.value_or(-1), revision_.value_or(-1)}) {
        hash = hash * 31 + std::hash<std::int32_t>{}(part);
    }
    return hash;
}

}  // namespace kelvane::core
