#pragma once

#include "hosting/VornAppServiceFormats.h"
#include "platform/apphost/ServiceCollection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::hosting {

// Source-control and CI facts stamped into a library when it is built. Immutable; equal when the
// thirteen stored members are equal and the commit times denote the same instant.
class VornBuildInformation {
  public:
    using Text = std::optional<std::string>;

    VornBuildInformation() = default;
    // Derives CommitDateTimeOffset from commitDateTimeString; an unparsable text gives none, an instant
    // outside years 1 to 9999 raises core::ArgumentError.
    VornBuildInformation(Text name, Text commitHash, Text commitDateTimeString, Text describe, Text branch,
                         Text gitHubRefName, Text gitHubSha, Text gitHubWorkflow, std::int64_t gitRunId,
                         std::int32_t gitRunAttempt, std::int32_t gitRunNumber, bool gitHubBuild,
                         std::shared_ptr<const VornBuildInformation> gitWorkspace);

    const Text& Name() const noexcept { return name_; }
    const Text& CommitHash() const noexcept { return commitHash_; }
    const Text& CommitDateTimeString() const noexcept { return commitDateTimeString_; }
    const Text& Describe() const noexcept { return describe_; }
    const Text& Branch() const noexcept { return branch_; }
    const Text& GitHubRefName() const noexcept { return gitHubRefName_; }
    const Text& GitHubSha() const noexcept { return gitHubSha_; }
    const Text& GitHubWorkflow() const noexcept { return gitHubWorkflow_; }
    std::int64_t GitRunId() const noexcept { return gitRunId_; }
    std::int32_t GitRunAttempt() const noexcept { return gitRunAttempt_; }
    std::int32_t GitRunNumber() const noexcept { return gitRunNumber_; }
    bool GitHubBuild() const noexcept { return gitHubBuild_; }
    // Build information of an enclosing workspace; absent in this program.
    const std::shared_ptr<const VornBuildInformation>& GitWorkspace() const noexcept { return gitWorkspace_; }
    const std::optional<DateTimeOffset>& CommitDateTimeOffset() const noexcept {
        return commitDateTimeOffset_;
    }

    // "VornBuildInformation { Name = ..., ..., GitWorkspace = ..., CommitDateTimeOffset = ... }".
    std::string ToString() const;
    std::size_t Hash() const noexcept;
    friend bool operator==(const VornBuildInformation& a, const VornBuildInformation& b);

  private:
    Text name_, commitHash_, commitDateTimeString_, describe_, branch_, gitHubRefName_, gitHubSha_,
        gitHubWorkflow_;
    std::int64_t gitRunId_ = 0;
    std::int32_t gitRunAttempt_ = 0;
    std::int32_t gitRunNumber_ = 0;
    bool gitHubBuild_ = false;
    std::shared_ptr<const VornBuildInformation> gitWorkspace_;
    std::optional<DateTimeOffset> commitDateTimeOffset_;
};

// Reads "yyyy-MM-dd", optionally followed by "T" (or a blank) and hh:mm[:ss[.fraction]], optionally
// followed by "Z" or an offset ±hh:mm / ±hhmm. Without an offset the local zone's offset applies.
std::optional<DateTimeOffset> ParseDateTimeOffset(std::string_view text);

// The three records in the order shared library, protocol contracts, hosting infrastructure.
using VornBuildInformationCollection = std::vector<VornBuildInformation>;

// The stamped record of each library, created once on first use.
struct VornBuildInformationShared {
    static const std::shared_ptr<const VornBuildInformation>& Instance();
};
struct VornBuildInformationProtos {
    static const std::shared_ptr<const VornBuildInformation>& Instance();
};
struct VornBuildInformationInfrastructure {
    static const std::shared_ptr<const VornBuildInformation>& Instance();
};
struct VornInfrastructureBuildInformation {
    // Shared, Protos, Infrastructure; read-only.
    static const std::shared_ptr<const VornBuildInformationCollection>& Instance();
};

// The version of the program as the build stamped it ("0.1.0").
std::string_view StampedProgramVersion();

struct VornInformationRegistration {
    // Registers the infrastructure record as `const VornBuildInformation` and the collection as
    // `const VornBuildInformationCollection`; plain additions.
    static apphost::ServiceCollection& AddServerVornBuildInformation(apphost::ServiceCollection& services);
};

}  // namespace kelvane::hosting
