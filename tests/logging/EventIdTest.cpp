/*
 * Pins the event ids derived from names, then logs through one LogDefinition into a
 * MemoryLoggerProvider and inspects the records. The id checks run at compile time, so a wrong id
 * breaks the build and not a test run. A definition is called like a function, with a logger
 * followed by the values for its placeholders; entries whose level the provider accepts end up in
 * Records().
 */
#include "platform/logging/EventId.h"
#include "platform/logging/LogDefinition.h"
#include "platform/logging/MemoryLoggerProvider.h"

#include <gtest/gtest.h>

namespace kelvane::logging {
namespace {

// The ids the log catalogues of the diagnostics service and the fire-and-forget registry list.
static_assert(EventIdFromName("LogAlreadyDisposed") == 157300048);
// The name is the sole input, so renaming an event changes its id, and a change to the calculation
// shows up here for the whole list.
static_assert(EventIdFromName("LogFireAndForgetTasksFailed") == 301837382);
static_assert(EventIdFromName("LogHasTasksDuringDispose") == 1588688775);
static_assert(EventIdFromName("LogTasksCleaningUp") == 1409967187);
static_assert(EventIdFromName("LogTasksStillPending") == 837972028);
static_assert(EventIdFromName("LogInitializingVornAppService") == 674051987);
static_assert(EventIdFromName("LogRunningAs") == 1858139032);
static_assert(EventIdFromName("LogRuntimeVersion") == 364646695);
static_assert(EventIdFromName("LogFrameworkRuntime") == 1853925927);
static_assert(EventIdFromName("LogProcessBitsAndCores") == 649580461);
static_assert(EventIdFromName("LogTargetFramework") == 1182518724);
static_assert(EventIdFromName("LogDynamicCode") == 1168637113);
static_assert(EventIdFromName("LogBuiltFrom") == 773475469);
static_assert(EventIdFromName("LogBaseDirectory") == 883911559);
static_assert(EventIdFromName("LogNormalizeWorks") == 1631659758);
static_assert(EventIdFromName("LogNormalizeBroken") == 2104313715);
static_assert(EventIdFromName("LogGcServer") == 2048640592);
static_assert(EventIdFromName("LogGcConcurrent") == 1218209334);
static_assert(EventIdFromName("LogGcConfigurationVariable") == 1738476233);
static_assert(EventIdFromName("LogNicAddress") == 289408197);
static_assert(EventIdFromName("LogVersionInformation") == 644309983);
static_assert(EventIdFromName("LogGitHubInformation") == 456225608);
static_assert(EventIdFromName("LogUnableToSetConsoleTitle") == 1039446956);
// The entire name counts: this one and the next share a long prefix, yet their ids, 606042021 and
// 1002805308, are unrelated.
static_assert(EventIdFromName("LogConfigurationProviderWithPath") == 606042021);
static_assert(EventIdFromName("LogConfigurationProvider") == 1002805308);
static_assert(EventIdFromName("LogConfigurationDebugView") == 798809025);
static_assert(EventIdFromName("LogStarting") == 1280267637);
static_assert(EventIdFromName("LogStarted") == 1929458206);
static_assert(EventIdFromName("LogStopping") == 1694195323);
static_assert(EventIdFromName("LogGcTotals") == 1027441472);
static_assert(EventIdFromName("LogGcHeap") == 1933094693);
static_assert(EventIdFromName("LogJitInfo") == 2011910648);
static_assert(EventIdFromName("LogCpuTimes") == 1770782293);
static_assert(EventIdFromName("LogStartedAndUptime") == 1248607761);
static_assert(EventIdFromName("LogStopped") == 112729106);
static_assert(EventIdFromName("LogUnhandledException") == 233252029);
static_assert(EventIdFromName("LogUnobservedTaskException") == 1080745056);

// Being constexpr, the definition works out its id from the name and its placeholder count from
// the template during compilation, which the two assertions below rely on.
inline constexpr LogDefinition kLogTasksStillPending{"LogTasksStillPending", LogLevel::Warning,
                                                     "{Count}/{Total} tasks still pending."};
static_assert(kLogTasksStillPending.Event.Id == 837972028);
static_assert(kLogTasksStillPending.Placeholders == 2);

TEST(LogDefinitionTest, WritesItsLevelEventAndStructuredValues) {
    auto provider = std::make_shared<MemoryLoggerProvider>();
    auto logger = provider->CreateLogger("Some.Category");
    // Values go to placeholders by position: 1 fills {Count} and 3 fills {Total}, which gives
    // "1/3".
    kLogTasksStillPending(*logger, 1, 3);
    auto records = provider->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Level, LogLevel::Warning);
    EXPECT_EQ(records[0].Event.Id, 837972028);
    EXPECT_EQ(records[0].Event.Name, "LogTasksStillPending");
    EXPECT_EQ(records[0].Message, "1/3 tasks still pending.");
}

TEST(LogDefinitionTest, SkipsDisabledLevelsWithoutFormatting) {
    // The provider's minimum, Error, lies above the definition's Warning, so the call below is
    // filtered out.
    auto provider = std::make_shared<MemoryLoggerProvider>(LogLevel::Error);
    auto logger = provider->CreateLogger("c");
    bool formatted = false;
    // This value sets the flag if it is ever turned into text. The flag staying false shows that
    // the level is checked before any formatting, so a disabled entry does not pay for rendering
    // its values.
    kLogTasksStillPending(*logger, LogValue::Custom([&](std::string_view) {
        formatted = true;
        return std::string("x");
    }),
                          2);
    // An empty list alone would not be enough: it would also pass if the message were built first
    // and then dropped.
    EXPECT_TRUE(provider->Records().empty());
    EXPECT_FALSE(formatted);
}

}  // namespace
}  // namespace kelvane::logging
