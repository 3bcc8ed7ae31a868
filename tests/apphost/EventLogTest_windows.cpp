#include "platform/apphost/Host.h"
#include "platform/logging/EventLogLoggerProvider.h"

#include <gtest/gtest.h>

namespace kelvane::apphost {

// The host's own default on Windows: the Application event log under the application's name. Wine
// keeps no entries to read back; scripts/test-windows runs this test once more with wine's
// event-log trace on and looks for the warning, and for no information entry, in what wine writes.
TEST(EventLogOnWindows, TheDefaultHostWritesWarningsToTheApplicationEventLog) {
    HostApplicationBuilderSettings settings;
    settings.EnvironmentVariables.emplace();
    settings.ContentRootPath = "Z:/nonexistent-content-root";
    settings.ApplicationName = "KelvaneEventLogTest";
    HostApplicationBuilder builder(settings);
    auto host = builder.Build();
    auto factory = host->Services().GetRequiredService<logging::ILoggerFactory>();
    auto providers = factory->Providers();
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_NE(dynamic_cast<logging::EventLogLoggerProvider*>(providers[0].get()), nullptr);
    auto logger = factory->CreateLogger("Kelvane.EventLogTest");
    logger->Log(logging::LogLevel::Information, logging::EventId(1), "an information entry stays out");
    logger->Log(logging::LogLevel::Warning, logging::EventId(2), "a warning reaches the event log: {Name}",
                {"café"});

    // The system takes entries, or drops them when the source cannot be registered, never raising.
    auto eventLog = os::OpenApplicationEventLog("KelvaneEventLogTest");
    ASSERT_NE(eventLog, nullptr);
    EXPECT_TRUE(eventLog->Write(os::EventLogEntryType::Error, 7, "an error with a letter outside ASCII: é"));
}

}  // namespace kelvane::apphost
