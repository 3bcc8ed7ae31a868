#include <gtest/gtest.h>

#include "support/ProcessRunner.h"

using kelvane::testing::KelvanePath;
using kelvane::testing::RunProcess;

TEST(Startup, AnnouncesItself) {
    auto result = RunProcess({KelvanePath()});
    EXPECT_NE(result.out.find("CI App Publishing CLI\n"), std::string::npos) << result.out;
}
