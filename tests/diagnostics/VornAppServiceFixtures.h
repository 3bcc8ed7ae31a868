#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include "core/VornAppVersion.h"
#include "hosting/FireAndForgetHost.h"
#include "hosting/VornBuildInformation.h"

namespace kelvane::hosting {

// A registry that records its waits and fails them on demand.
struct FakeRegistry final : IFireAndForgetHost {
    int calls = 0;
    std::stop_token lastToken;
    std::exception_ptr failure;
    void WhenAllAsync(std::stop_token token) override {
        ++calls;
        lastToken = token;
        if (failure) std::rethrow_exception(failure);
    }
};

inline const core::VornAppVersion& TestVersion() {
    static const core::VornAppVersion version("App/1.4.2", "App", std::nullopt, "Publish.Console",
                                              "Production", "main",
                                              "0123456789abcdef0123456789abcdef01234567", "App");
    return version;
}

// Two records: the first with CI facts, a commit time and a workspace record; the second without.
inline std::shared_ptr<const std::vector<VornBuildInformation>> TestBuildRecords() {
    auto workspace = std::make_shared<const VornBuildInformation>(
        "Vorn.Workspace", "feedface", std::nullopt, "ws1", "trunk", "trunk", "would-not-be-shown", "Build", 1,
        1, 1, true, nullptr);
    VornBuildInformation shared("Vorn.Shared", "0123456789abcdef0123456789abcdef01234567",
                                "2024-03-05T07:08:09+01:00", "0123456", "main", "main",
                                "0123456789abcdef0123456789abcdef01234567", "Build", 9876543210, 2, 12, true,
                                workspace);
    VornBuildInformation protos("Vorn.Protos", "89abcdef", "not a date", "89abcde", "main", "main", "",
                                "Build", 3, 1, 4, true, nullptr);
    return std::make_shared<const std::vector<VornBuildInformation>>(
        std::vector<VornBuildInformation>{shared, protos});
}

}  // namespace kelvane::hosting
