/*
 * Verifies that the console logger writes bare message lines, without category, level or event id,
 * and drops entries below Information. Entries go to the logger directly and then through a
 * LoggerFactory, with an in-memory stream capturing what was flushed.
 */
#include "console/DirectConsoleLogger.h"

#include "platform/logging/LoggerFactory.h"

#include "support/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kelvane::console {
namespace {

using logging::EventId;
using logging::LogLevel;
using logging::LogState;

using testing::MemoryStream;

TEST(DirectConsoleLoggerTest, WritesBareFlushedLinesFromInformationUp) {
    struct Case {
        const char* name;
        LogLevel level;
        std::string message;
        bool withError;
        std::string expected;
    };
    // Each written entry ends in a newline, so an empty message still gives one. An error adds a
    // second line with the exception's type and text.
    const std::vector<Case> cases = {
        {"trace is dropped", LogLevel::Trace, "t", false, ""},
        {"debug is dropped", LogLevel::Debug, "d", false, ""},
        {"information is the message alone", LogLevel::Information, "Built from abc on main", false,
         "Built from abc on main\n"},
        {"empty message is an empty line", LogLevel::Warning, "", false, "\n"},
        {"an error adds its line", LogLevel::Error, "Fire-and-forget tasks failed.", true,
         "Fire-and-forget tasks failed.\nException: std::runtime_error: boom\n"},
        {"critical", LogLevel::Critical, "c", false, "c\n"},
    };
    for (const auto& c : cases) {
        MemoryStream out;
        DirectConsoleLogger logger("VornApp.Utility.VornAppService", out.file);
        std::exception_ptr error =
            c.withError ? std::make_exception_ptr(std::runtime_error("boom")) : nullptr;
        std::string message = c.message;
        // The state says "ignored" while the formatter returns the case's message, so the expected
        // output proves that the text comes from the formatter.
        logger.Log(c.level, EventId(42, "LogX"), LogState(std::string("ignored")), error,
                   [&](const LogState&, const std::exception_ptr&) { return message; });
        EXPECT_EQ(out.Flushed(), c.expected) << c.name;
        EXPECT_EQ(out.Flushed().find("VornApp"), std::string::npos) << c.name;
    }
}

TEST(DirectConsoleLoggerTest, EnabledFromInformationAndKeepsNoScopes) {
    DirectConsoleLogger logger("c");
    EXPECT_FALSE(logger.IsEnabled(LogLevel::Debug));
    EXPECT_TRUE(logger.IsEnabled(LogLevel::Information));
    EXPECT_TRUE(logger.IsEnabled(LogLevel::None));
    // A null scope is a valid result, so callers must not dereference it.
    EXPECT_EQ(logger.BeginScope(LogState(std::string("WhenAll"))), nullptr);
}

TEST(DirectConsoleLoggerTest, ThroughAFactoryOnlyTheFormattedMessageAppears) {
    MemoryStream out;
    auto provider = std::make_shared<DirectConsoleLoggerProvider>(out.file);
    // Loggers are not cached by category: the same name gives two distinct objects.
    EXPECT_NE(provider->CreateLogger("a"), provider->CreateLogger("a"));
    logging::LoggerFilterOptions options;
    options.MinLevel = LogLevel::Information;
    logging::LoggerFactory factory({provider}, options);
    auto logger = factory.CreateLogger("VornApp.Utility.FireAndForgetHost");
    {
        auto scope = logger->BeginScope(LogState(std::string("Disposing")));
        // The placeholders are filled in order from the argument list, so {1, 1} gives "1/1".
        // Neither the open scope's name nor the category may show up in the output.
        logger->Log(LogLevel::Warning, EventId(1), "{Count}/{Total} tasks still pending.", {1, 1});
        logger->Log(LogLevel::Debug, EventId(2), "hidden");
    }
    EXPECT_EQ(out.Flushed(), "1/1 tasks still pending.\n");
}

}  // namespace
}  // namespace kelvane::console
