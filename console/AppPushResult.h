#pragma once

#include <optional>

#include "core/SemanticVersion.h"
#include "core/VornGuidKinds.h"

namespace kelvane::console {

// What a push ends with: its exit code, and on success the version pushed and the app's identifier.
struct AppPushResult {
    int Code = 0;
    std::optional<vorn::SemanticVersion> Version;
    std::optional<core::AppGuid> AppId;
};

}  // namespace kelvane::console
