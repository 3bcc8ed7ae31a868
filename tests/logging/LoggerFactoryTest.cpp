/*
 * Exercises LoggerFactory with in-memory providers: which levels a category lets through, how one
 * logger passes an entry to several providers, and how scopes are carried. Filter options are
 * given at construction, while providers can be added later and are reached by loggers already
 * handed out. When a provider throws, the entry still goes to the other one and the error is then
 * raised to the caller, so tests with the failing provider have to expect it.
 */
#include "platform/logging/LoggerFactory.h"
#include "platform/logging/MemoryLoggerProvider.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvane::logging {
namespace {

class FailingProvider final : public ILoggerProvider {
    class Logger final : public ILogger {
      public:
        void Log(LogLevel, EventId, const LogState&, const std::exception_ptr&,
                 const LogFormatter&) override {
            throw std::runtime_error("disk full");
        }
        bool IsEnabled(LogLevel) const override { return true; }
        // Returns no scope, so the factory's logger has to cope with a null one from a provider.
        std::unique_ptr<LogScope> BeginScope(const LogState&) override { return nullptr; }
    };

  public:
    std::shared_ptr<ILogger> CreateLogger(std::string_view) override { return std::make_shared<Logger>(); }
};

TEST(LoggerFactoryTest, FiltersByMinimumLevelAndLongestCategoryRule) {
    auto memory = std::make_shared<MemoryLoggerProvider>();
    LoggerFilterOptions options;
    options.MinLevel = LogLevel::Information;
    // Categories match by prefix, ignoring case, and the longest match wins:
    // "VornApp.Utility.FireAndForgetHost" fits both named rules and takes Debug from the longer.
    // The rule without a category catches the rest. A matching rule replaces MinLevel, which is
    // why Debug passes although the minimum is Information.
    options.Rules = {{std::string("VornApp"), LogLevel::Warning},
                     {std::string("vornapp.utility"), LogLevel::Debug},
                     {std::nullopt, LogLevel::Error}};
    LoggerFactory factory({memory}, options);

    struct Case {
        const char* category;
        LogLevel lowestShown;
    };
    for (Case c : {Case{"VornApp.Utility.FireAndForgetHost", LogLevel::Debug},
                   Case{"VornApp.Other", LogLevel::Warning}, Case{"Elsewhere", LogLevel::Error}}) {
        auto logger = factory.CreateLogger(c.category);
        for (int level = 0; level <= 5; ++level)
            EXPECT_EQ(logger->IsEnabled(static_cast<LogLevel>(level)),
                      level >= static_cast<int>(c.lowestShown))
                << c.category << " level " << level;
        // Tested apart from the loop because None must be refused whatever the threshold is.
        EXPECT_FALSE(logger->IsEnabled(LogLevel::None));
    }
    EXPECT_EQ(LoggerFilterOptions{}.LevelFor("x"), LogLevel::Trace);
}

TEST(LoggerFactoryTest, OneLoggerPerCategoryReachingEveryProviderAddedLater) {
    auto first = std::make_shared<MemoryLoggerProvider>();
    LoggerFactory factory({first});
    auto logger = factory.CreateLogger("A.B");
    // Compares pointers: asking again for a category returns the same logger object.
    EXPECT_EQ(logger, factory.CreateLogger("A.B"));
    auto second = std::make_shared<MemoryLoggerProvider>();
    // Added after the logger was created, so a logger must not fix its set of providers at
    // creation.
    factory.AddProvider(second);
    logger->Log(LogLevel::Information, EventId(7, "E"), "hello {Name}", {"you"});
    ASSERT_EQ(first->Records().size(), 1u);
    ASSERT_EQ(second->Records().size(), 1u);
    EXPECT_EQ(second->Records()[0].Message, "hello you");
    EXPECT_EQ(second->Records()[0].Category, "A.B");
    ASSERT_EQ(factory.Providers().size(), 2u);
    EXPECT_EQ(factory.Providers()[1], second);
}

TEST(LoggerFactoryTest, AFailingProviderDoesNotStopTheOthersAndItsErrorIsRaised) {
    auto memory = std::make_shared<MemoryLoggerProvider>();
    LoggerFactory factory({std::make_shared<FailingProvider>(), memory});
    auto logger = factory.CreateLogger("c");
    EXPECT_THROW(logger->Log(LogLevel::Error, EventId(), "x"), std::runtime_error);
    // The failing provider is listed first, so this record proves that delivery went on past its
    // exception.
    EXPECT_EQ(memory->Records().size(), 1u);
}

TEST(LoggerFactoryTest, ScopesReachProvidersThatKeepThem) {
    auto memory = std::make_shared<MemoryLoggerProvider>();
    LoggerFactory factory({std::make_shared<FailingProvider>(), memory});
    auto logger = factory.CreateLogger("c");
    {
        // The scope lasts until the end of this block, so the second entry is logged after it has
        // closed.
        auto scope = logger->BeginScope(LogState(std::string("WhenAll")));
        // The failing provider throws on each Log call; the error is swallowed because only the
        // records matter here.
        try {
            logger->Log(LogLevel::Warning, EventId(), "inside");
        } catch (const std::runtime_error&) {
        }
    }
    try {
        logger->Log(LogLevel::Warning, EventId(), "outside");
    } catch (const std::runtime_error&) {
    }
    auto records = memory->Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Scopes, std::vector<std::string>{"WhenAll"});
    EXPECT_TRUE(records[1].Scopes.empty());
}

}  // namespace
}  // namespace kelvane::logging
