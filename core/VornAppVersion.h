#pragma once

#include "core/VersionNumber.h"

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>

namespace kelvane::core {

// The running program's identity: how it names itself to servers, its name and version, its
// instance, runtime environment, source branch and commit, and service name. Immutable; equal when
// all eight members are equal.
class VornAppVersion {
  public:
    VornAppVersion(std::optional<std::string> userAgent, std::optional<std::string> name,
                   std::optional<VersionNumber> version, std::optional<std::string> instance,
                   std::optional<std::string> runtimeEnvironment, std::optional<std::string> branch,
                   std::optional<std::string> commit, std::optional<std::string> serviceName);

    const std::optional<std::string>& UserAgent() const noexcept { return userAgent_; }
    const std::optional<std::string>& Name() const noexcept { return name_; }
    const std::optional<VersionNumber>& Version() const noexcept { return version_; }
    const std::optional<std::string>& Instance() const noexcept { return instance_; }
    const std::optional<std::string>& RuntimeEnvironment() const noexcept { return runtimeEnvironment_; }
    const std::optional<std::string>& Branch() const noexcept { return branch_; }
    const std::optional<std::string>& Commit() const noexcept { return commit_; }
    const std::optional<std::string>& ServiceName() const noexcept { return serviceName_; }

    // "VornAppVersion { UserAgent = ..., ..., ServiceName = ... }"; an absent member writes nothing.
    std::string ToString() const;
    // Appends "UserAgent = ..., Name = ..." (every member) and reports whether it appended anything.
    bool PrintMembers(std::string& out) const;

    std::size_t Hash() const noexcept;

    friend bool operator==(const VornAppVersion&, const VornAppVersion&) = default;

  private:
    std::optional<std::string> userAgent_;
    std::optional<std::string> name_;
    std::optional<VersionNumber> version_;
    std::optional<std::string> instance_;
    std::optional<std::string> runtimeEnvironment_;
    std::optional<std::string> branch_;
    std::optional<std::string> commit_;
    std::optional<std::string> serviceName_;
};

}  // namespace kelvane::core

template <>
struct std::hash<kelvane::core::VornAppVersion> {
    std::size_t operator()(const kelvane::core::VornAppVersion& v) const noexcept { return v.Hash(); }
};

template <>
struct fmt::formatter<kelvane::core::VornAppVersion> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const kelvane::core::VornAppVersion& v, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(v.ToString(), ctx);
    }
};
