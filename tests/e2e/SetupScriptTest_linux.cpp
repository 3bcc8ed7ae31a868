// scripts/kelvane, which builds the tool before it runs it, over a project of its own: one whose
// build succeeds and one whose build cannot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ProcessRunner.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using kelvane::testing::ProcessOptions;
using kelvane::testing::RunProcess;
using kelvane::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A checkout holding the script, nothing to install and a program whose source is given.
fs::path Checkout(const TempDir& temp, const std::string& source) {
    const auto root = temp.Path() / "checkout";
    fs::create_directories(root / "scripts");
    fs::copy_file(KELVANE_SOURCE_DIR "/scripts/kelvane", root / "scripts/kelvane");
    temp.Write("checkout/scripts/install-deps", "#!/bin/sh\nexit 0\n");
    fs::permissions(root / "scripts/install-deps", fs::perms::owner_all, fs::perm_options::add);
    temp.Write("checkout/CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.16)\nproject(stand_in CXX)\n"
               "set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)\n"
               "add_executable(kelvane main.cpp)\n");
    temp.Write("checkout/main.cpp", source);
    return root;
}

TEST(SetupScript, QuietWhileTheBuildSucceeds) {
    TempDir temp;
    const auto root = Checkout(
        temp, "#include <cstdio>\nint main(int argc, char**) { std::puts(\"ran\"); return argc; }\n");
    ProcessOptions options;
    options.env["TMPDIR"] = temp.Path().string();
    options.timeoutSeconds = 110;
    auto first = RunProcess({"/bin/bash", (root / "scripts/kelvane").string(), "a", "b"}, options);
    EXPECT_EQ(first.exitCode, 3) << first.err;
    EXPECT_EQ(first.out, "ran\n");
    // Only the note that the tool is being built, the first time.
    EXPECT_EQ(first.err, "kelvane: building the tool in " + (root / "build").string() +
                             " (the first run takes a few minutes)...\n");
    auto again = RunProcess({"/bin/bash", (root / "scripts/kelvane").string()}, options);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.out, "ran\n");
    EXPECT_THAT(again.err, IsEmpty());
    // Its log of the build is gone.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.Path()))
        left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, ::testing::ElementsAre("checkout"));
}

// A build that fails says why on standard error and ends the script with a failure, running
// nothing.
TEST(SetupScript, AFailedBuildIsShownOnStandardError) {
    TempDir temp;
    const auto root = Checkout(temp, "#error this source cannot be compiled\n");
    ProcessOptions options;
    options.env["TMPDIR"] = temp.Path().string();
    options.timeoutSeconds = 110;
    auto result = RunProcess({"/bin/bash", (root / "scripts/kelvane").string(), "--version"}, options);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err,
                HasSubstr("kelvane: building the tool in " + (root / "build").string() + " failed:\n"));
    EXPECT_THAT(result.err, HasSubstr("this source cannot be compiled"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.Path()))
        left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, ::testing::ElementsAre("checkout"));
}

}  // namespace
