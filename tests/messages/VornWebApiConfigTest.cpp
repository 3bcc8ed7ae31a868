/*
 * Checks that default-built configs share one base address, an https URL with nothing after its
 * first path slash.
 */
#include <gtest/gtest.h>

#include "core/VornWebApiConfig.h"

namespace kelvane::core {
namespace {

TEST(VornWebApiConfig, EveryConfigStartsAtTheSharedHttpsDefault) {
    const VornWebApiConfig first;
    const VornWebApiConfig second;
    EXPECT_EQ(first.BaseAddress, second.BaseAddress);
    EXPECT_EQ(first.BaseAddress, VornWebApiConfig::DefaultBaseAddress());
    EXPECT_EQ(&VornWebApiConfig::DefaultBaseAddress(), &VornWebApiConfig::DefaultBaseAddress());
    const std::string& base = first.BaseAddress;
    EXPECT_EQ(base.rfind("https://", 0), 0u);
    EXPECT_EQ(base.find('/', 8), base.size() - 1);  // the path is "/"
}

}  // namespace
}  // namespace kelvane::core
