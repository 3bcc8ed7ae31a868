/*
 * Holds the text and hash forms of the application identity. ToString wraps whatever PrintMembers
 * appends in the type name and braces, while Hash folds the same eight members in declaration
 * order. Both must follow any change to the member list, since equality is defaulted in the header
 * and adjusts by itself.
 */
#include "core/VornAppVersion.h"

#include <functional>
#include <string_view>
#include <utility>

namespace kelvane::core {

VornAppVersion::VornAppVersion(std::optional<std::string> userAgent, std::optional<std::string> name,
                               std::optional<VersionNumber> version, std::optional<std::string> instance,
                               std::optional<std::string> runtimeEnvironment,
                               std::optional<std::string> branch, std::optional<std::string> commit,
                               std::optional<std::string> serviceName)
    : userAgent_(std::move(userAgent)),
      name_(std::move(name)),
      version_(std::move(version)),
      instance_(std::move(instance)),
      runtimeEnvironment_(std::move(runtimeEnvironment)),
      branch_(std::move(branch)),
      commit_(std::move(commit)),
      serviceName_(std::move(serviceName)) {}

// Labels carry their own separators, so an absent member still leaves its label: without a name
// the text runs "UserAgent = x, Name = , Version = ...".
bool VornAppVersion::PrintMembers(std::string& out) const {
    const auto text = [&out](std::string_view label, const std::optional<std::string>& value) {
        out += label;
        if (value) {
            out += *value;
        }
    };
    text("UserAgent = ", userAgent_);
    text(", Name = ", name_);
    out += ", Version = ";
    if (version_) {
        out += version_->ToString();
    }
    text(", Instance = ", instance_);
    text(", RuntimeEnvironment = ", runtimeEnvironment_);
    text(", Branch = ", branch_);
    text(", Commit = ", commit_);
    text(", ServiceName = ", serviceName_);
    return true;
}

std::string VornAppVersion::ToString() const {
    std::string out = "VornAppVersion { ";
    if (PrintMembers(out)) {
        out += ' ';
    }
    out += '}';
    return out;
}

std::size_t VornAppVersion::Hash() const noexcept {
    std::size_t hash = 17;
    // Multiplying before adding makes position count, so swapping the texts of two members
    // normally changes the hash. Unsigned overflow simply wraps.
    const auto mix = [&hash](std::size_t value) { hash = hash * 31 + value; };
    // An absent text contributes a fixed constant, so equal objects still hash equally.
    const auto text = [](const std::optional<std::string>& value) {
        return value ? std::hash<std::string>{}(*value) : std::size_t{0x9e3779b9};
    };
    mix(text(userAgent_));
    mix(text(name_));
    mix(version_ ? version_->Hash() : std::size_t{0x85ebca6b});
    mix(text(instance_));
    mix(text(runtimeEnvironment_));
    mix(text(branch_));
    mix(text(commit_));
    mix(text(serviceName_));
    return hash;
}

}  // namespace kelvane::core
