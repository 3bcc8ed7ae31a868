#include "hosting/VornClientHttpHandlersOptionsExtensions.h"
#include "hosting/VornHttpHandlersOptions.h"
#include "hosting/VornHttpHandlersOptionsValidator.h"
#include "platform/apphost/ConfigurationSources.h"
#include "platform/apphost/Errors.h"
#include "platform/apphost/Host.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kelvane::hosting {
namespace {

using namespace std::chrono_literals;
using Layer = apphost::KeyValueList;
using Check = std::function<void(const VornHttpHandlersOptions&)>;

// The options as the host makes them at start: bound from the layers, then validated.
struct Started {
    std::optional<VornHttpHandlersOptions> options;
    std::string error;   // the start's error message, when it failed
    std::string nested;  // the nested error's message, if any
};

Started Start(const std::vector<Layer>& layers) {
    testing::TempDir dir;
    apphost::HostApplicationBuilderSettings settings;
    settings.EnvironmentVariables = std::vector<std::pair<std::string, std::string>>{};
    settings.ContentRootPath = dir.Path().string();
    apphost::HostApplicationBuilder builder(settings);
    for (const auto& layer : layers)
        builder.Configuration().Add(std::make_shared<apphost::MemoryConfigurationSource>(layer));
    VornClientHttpHandlersOptionsExtensions::AddVornHttpHandlerOptions(builder);
    auto host = builder.Build();
    Started started;
    try {
        host->StartAsync();
        started.options =
            host->Services().GetRequiredService<apphost::IOptions<VornHttpHandlersOptions>>()->Value();
    } catch (const std::exception& e) {
        started.error = e.what();
        try {
            std::rethrow_if_nested(e);
        } catch (const std::exception& inner) {
            started.nested = inner.what();
        }
    }
    return started;
}

const std::string kRange = "The field VornHttpHandlersOptions.";

std::string Conversion(const std::string& value, const std::string& path, const std::string& type) {
    return "Failed to convert configuration value '" + value + "' at '" + path + "' to type '" + type + "'.";
}

TEST(VornHttpHandlersOptionsTest, BindingAndValidationOverSettingsTexts) {
    struct Case {
        const char* what;
        std::vector<Layer> layers;
        std::string error;  // empty: the start succeeds
        Check check;
    };
    const Case cases[] = {
        {"no section: every set absent",
         {{}},
         "",
         [](const auto& o) {
             EXPECT_FALSE(o.Default);
             EXPECT_FALSE(o.VornGrpc);
             EXPECT_FALSE(o.VornHttp);
         }},
        {"one key makes a full set of defaults",
         {{{"Resilience:VornGrpc:Retry:MaxRetryAttempts", "5"}}},
         "",
         [](const auto& o) {
             EXPECT_FALSE(o.Default);
             EXPECT_FALSE(o.VornHttp);
             ASSERT_TRUE(o.VornGrpc);
             const auto& set = *o.VornGrpc;
             EXPECT_EQ(set.Retry->MaxRetryAttempts, 5);
             EXPECT_EQ(set.Retry->Name, "Standard-Retry");
             EXPECT_EQ(set.Retry->BackoffType, http::DelayBackoffType::Exponential);
             EXPECT_EQ(set.Retry->Delay, 2s);
             EXPECT_TRUE(set.Retry->UseJitter);
             EXPECT_TRUE(set.Retry->ShouldRetryAfterHeader);
             EXPECT_FALSE(set.Retry->MaxDelay);
             EXPECT_EQ(set.RateLimiter->Name, "Standard-RateLimiter");
             EXPECT_EQ(set.RateLimiter->DefaultRateLimiterOptions->PermitLimit, 1000);
             EXPECT_EQ(set.RateLimiter->DefaultRateLimiterOptions->QueueLimit, 0);
             EXPECT_EQ(set.TotalRequestTimeout->Name, "Standard-TotalRequestTimeout");
             EXPECT_EQ(set.TotalRequestTimeout->Timeout, 30s);
             EXPECT_EQ(set.AttemptTimeout->Name, "Standard-AttemptTimeout");
             EXPECT_EQ(set.AttemptTimeout->Timeout, 10s);
             EXPECT_EQ(set.CircuitBreaker->Name, "Standard-CircuitBreaker");
             EXPECT_EQ(set.CircuitBreaker->FailureRatio, 0.1);
             EXPECT_EQ(set.CircuitBreaker->MinimumThroughput, 100);
             EXPECT_EQ(set.CircuitBreaker->SamplingDuration, 30s);
             EXPECT_EQ(set.CircuitBreaker->BreakDuration, 5s);
             EXPECT_FALSE(set.CircuitBreaker->ManualControl);
             EXPECT_FALSE(set.CircuitBreaker->StateProvider);
         }},
        {"keys in any letter case",
         {{{"resilience:DEFAULT:retry:maxRetryAttempts", " +7 "}}},
         "",
         [](const auto& o) { EXPECT_EQ(o.Default->Retry->MaxRetryAttempts, 7); }},
        {"retry count 0",
         {{{"Resilience:Default:Retry:MaxRetryAttempts", "0"}}},
         "MaxRetryAttempts: " + kRange + "Default.Retry.MaxRetryAttempts must be between 1 and 2147483647.",
         {}},
        {"an empty value changes nothing",
         {{{"Resilience:Default:Retry:MaxRetryAttempts", ""}}},
         "",
         [](const auto& o) { EXPECT_EQ(o.Default->Retry->MaxRetryAttempts, 3); }},
        {"an integer out of range",
         {{{"Resilience:Default:RateLimiter:DefaultRateLimiterOptions:PermitLimit", "2147483648"}}},
         Conversion("2147483648", "Resilience:Default:RateLimiter:DefaultRateLimiterOptions:PermitLimit",
                    "Int32"),
         {}},
        {"enumeration name in any case",
         {{{"Resilience:Default:Retry:BackoffType", "linear"}}},
         "",
         [](const auto& o) { EXPECT_EQ(o.Default->Retry->BackoffType, http::DelayBackoffType::Linear); }},
        {"enumeration number",
         {{{"Resilience:Default:Retry:BackoffType", "1"}}},
         "",
         [](const auto& o) { EXPECT_EQ(o.Default->Retry->BackoffType, http::DelayBackoffType::Linear); }},
        {"queue order by name",
         {{{"Resilience:VornHttp:RateLimiter:DefaultRateLimiterOptions:QueueProcessingOrder", "NEWESTFIRST"},
           {"Resilience:VornHttp:RateLimiter:DefaultRateLimiterOptions:QueueLimit", "5"}}},
         "",
         [](const auto& o) {
             const auto& limit = *o.VornHttp->RateLimiter->DefaultRateLimiterOptions;
             EXPECT_EQ(limit.QueueProcessingOrder, http::QueueProcessingOrder::NewestFirst);
             EXPECT_EQ(limit.QueueLimit, 5);
             EXPECT_EQ(limit.PermitLimit, 1000);
         }},
        {"not an enumeration member",
         {{{"Resilience:Default:Retry:BackoffType", "Fibonacci"}}},
         Conversion("Fibonacci", "Resilience:Default:Retry:BackoffType", "DelayBackoffType"),
         {}},
        {"thirty days",
         {{{"Resilience:Default:AttemptTimeout:Timeout", "30"}}},
         "Timeout: " + kRange +
             "Default.AttemptTimeout.Timeout must be between 00:00:00.0100000 and 1.00:00:00.",
         {}},
        {"five milliseconds",
         {{{"Resilience:Default:TotalRequestTimeout:Timeout", "00:00:00.005"}}},
         "Timeout: " + kRange +
             "Default.TotalRequestTimeout.Timeout must be between 00:00:00.0100000 and 1.00:00:00.",
         {}},
        {"not a time span",
         {{{"Resilience:Default:Retry:Delay", "2s"}}},
         Conversion("2s", "Resilience:Default:Retry:Delay", "TimeSpan"),
         {}},
        {"an attempt time-out above the total passes",
         {{{"Resilience:Default:AttemptTimeout:Timeout", "00:01:00"},
           {"Resilience:Default:TotalRequestTimeout:Timeout", "00:00:20"}}},
         "",
         [](const auto& o) {
             EXPECT_EQ(o.Default->AttemptTimeout->Timeout, 1min);
             EXPECT_EQ(o.Default->TotalRequestTimeout->Timeout, 20s);
         }},
        {"failure ratio above 1",
         {{{"Resilience:Default:CircuitBreaker:FailureRatio", "1.5"}}},
         "FailureRatio: " + kRange + "Default.CircuitBreaker.FailureRatio must be between 0 and 1.",
         {}},
        {"a decimal comma",
         {{{"Resilience:Default:CircuitBreaker:FailureRatio", "0,5"}}},
         Conversion("0,5", "Resilience:Default:CircuitBreaker:FailureRatio", "Double"),
         {}},
        {"a ratio with an exponent",
         {{{"Resilience:Default:CircuitBreaker:FailureRatio", "5e-1"}}},
         "",
         [](const auto& o) { EXPECT_EQ(o.Default->CircuitBreaker->FailureRatio, 0.5); }},
        {"yes is no Boolean",
         {{{"Resilience:Default:Retry:UseJitter", "yes"}}},
         Conversion("yes", "Resilience:Default:Retry:UseJitter", "Boolean"),
         {}},
        {"Booleans in any case",
         {{{"Resilience:Default:Retry:UseJitter", "FALSE"},
           {"Resilience:Default:Retry:ShouldRetryAfterHeader", " false "}}},
         "",
         [](const auto& o) {
             EXPECT_FALSE(o.Default->Retry->UseJitter);
             EXPECT_FALSE(o.Default->Retry->ShouldRetryAfterHeader);
         }},
        {"a set given as a bare value",
         {{{"Resilience:Default", "fast"}}},
         "",
         [](const auto& o) { EXPECT_FALSE(o.Default); }},
        {"a strategy given as a bare value",
         {{{"Resilience:Default:Retry", "none"}, {"Resilience:Default:AttemptTimeout:Name", "a"}}},
         "",
         [](const auto& o) {
             EXPECT_EQ(o.Default->Retry->MaxRetryAttempts, 3);
             EXPECT_EQ(o.Default->AttemptTimeout->Name, "a");
         }},
        {"an empty name",
         {{{"Resilience:Default:Retry:Name", ""}}},
         "",
         [](const auto& o) { EXPECT_EQ(o.Default->Retry->Name, ""); }},
        {"unknown keys are ignored",
         {{{"Resilience:Default:Retry:Colour", "blue"},
           {"Resilience:Other:Retry:MaxRetryAttempts", "0"},
           {"Resilience:Default:Retry:ShouldHandle", "x"},
           {"Resilience:Default:Retry:Randomizer", "x"}}},
         "",
         [](const auto& o) {
             EXPECT_TRUE(o.Default->Retry->ShouldHandle);
             EXPECT_TRUE(o.Default->Retry->Randomizer);
         }},
        {"a max delay",
         {{{"Resilience:Default:Retry:MaxDelay", "00:00:05"}}},
         "",
         [](const auto& o) { EXPECT_EQ(o.Default->Retry->MaxDelay, TimeSpan(5s)); }},
        {"a null max delay clears an earlier one",
         {{{"Resilience:Default:Retry:MaxDelay", "00:00:05"}},
          {{"Resilience:Default:Retry:MaxDelay", std::nullopt}}},
         "",
         [](const auto& o) { EXPECT_FALSE(o.Default->Retry->MaxDelay); }},
        {"an empty max delay hides an earlier layer's and leaves the default",
         {{{"Resilience:Default:Retry:MaxDelay", "00:00:05"}}, {{"Resilience:Default:Retry:MaxDelay", ""}}},
         "",
         [](const auto& o) { EXPECT_FALSE(o.Default->Retry->MaxDelay); }},
        {"a max delay of two days",
         {{{"Resilience:Default:Retry:MaxDelay", "2.00:00:00"}}},
         "MaxDelay: " + kRange + "Default.Retry.MaxDelay must be between 00:00:00 and 1.00:00:00.",
         {}},
        {"a later layer wins",
         {{{"Resilience:Default:Retry:MaxRetryAttempts", "2"}},
          {{"Resilience:Default:Retry:MaxRetryAttempts", "6"}}},
         "",
         [](const auto& o) { EXPECT_EQ(o.Default->Retry->MaxRetryAttempts, 6); }},
        {"handles asked for by any key below them",
         {{{"Resilience:VornHttp:CircuitBreaker:ManualControl:Enabled", "true"},
           {"Resilience:VornHttp:CircuitBreaker:StateProvider:CircuitState", "Open"}}},
         "",
         [](const auto& o) {
             EXPECT_TRUE(o.VornHttp->CircuitBreaker->ManualControl);
             EXPECT_TRUE(o.VornHttp->CircuitBreaker->StateProvider);
             EXPECT_EQ(o.VornHttp->CircuitBreaker->StateProvider->CircuitState(), http::CircuitState::Closed);
         }},
        {"a handle given as a bare value is none",
         {{{"Resilience:VornHttp:CircuitBreaker:ManualControl", "on"}}},
         "",
         [](const auto& o) { EXPECT_FALSE(o.VornHttp->CircuitBreaker->ManualControl); }},
        {"every rule of a set, in order, and a second set after it",
         {{{"Resilience:Default:Retry:MaxRetryAttempts", "0"},
           {"Resilience:Default:CircuitBreaker:MinimumThroughput", "1"},
           {"Resilience:Default:CircuitBreaker:SamplingDuration", "00:00:00.1"},
           {"Resilience:Default:CircuitBreaker:BreakDuration", "2"},
           {"Resilience:Default:Retry:Delay", "-00:00:01"},
           {"Resilience:VornHttp:CircuitBreaker:FailureRatio", "-0.5"}}},
         "MaxRetryAttempts: " + kRange +
             "Default.Retry.MaxRetryAttempts must be between 1 and 2147483647.; " + "Delay: " + kRange +
             "Default.Retry.Delay must be between 00:00:00 and 1.00:00:00.; " + "MinimumThroughput: " +
             kRange + "Default.CircuitBreaker.MinimumThroughput must be between 2 and 2147483647.; " +
             "SamplingDuration: " + kRange +
             "Default.CircuitBreaker.SamplingDuration must be between 00:00:00.5000000 and 1.00:00:00.; " +
             "BreakDuration: " + kRange +
             "Default.CircuitBreaker.BreakDuration must be between 00:00:00.5000000 and 1.00:00:00.; " +
             "FailureRatio: " + kRange + "VornHttp.CircuitBreaker.FailureRatio must be between 0 and 1.",
         {}},
        {"the first value that does not convert ends the binding",
         {{{"Resilience:Default:Retry:UseJitter", "maybe"},
           {"Resilience:Default:Retry:MaxRetryAttempts", "many"}}},
         Conversion("many", "Resilience:Default:Retry:MaxRetryAttempts", "Int32"),
         {}},
    };
    for (const auto& c : cases) {
        auto started = Start(c.layers);
        EXPECT_EQ(started.error, c.error) << c.what;
        if (started.options && c.check) c.check(*started.options);
    }
}

TEST(VornHttpHandlersOptionsTest, AConversionFailureCarriesTheParseFailureInside) {
    auto started = Start({{{"Resilience:Default:Retry:UseJitter", "yes"}}});
    EXPECT_EQ(started.error, Conversion("yes", "Resilience:Default:Retry:UseJitter", "Boolean"));
    EXPECT_FALSE(started.nested.empty());
}

TEST(VornHttpHandlersOptionsValidatorTest, RequiresEveryStrategyAndItsParts) {
    VornHttpHandlersOptions options;
    options.VornGrpc.emplace();
    auto& set = *options.VornGrpc;
    set.RateLimiter->DefaultRateLimiterOptions.reset();
    set.TotalRequestTimeout.reset();
    set.Retry->ShouldHandle = nullptr;
    set.Retry->Randomizer = nullptr;
    set.CircuitBreaker->ShouldHandle = nullptr;
    set.AttemptTimeout.reset();
    auto result = VornHttpHandlersOptionsValidator().Validate("Named", options);
    const std::vector<std::string> expected = {
        "DefaultRateLimiterOptions: The Named.VornGrpc.RateLimiter.DefaultRateLimiterOptions field is "
        "required.",
        "TotalRequestTimeout: The Named.VornGrpc.TotalRequestTimeout field is required.",
        "ShouldHandle: The Named.VornGrpc.Retry.ShouldHandle field is required.",
        "Randomizer: The Named.VornGrpc.Retry.Randomizer field is required.",
        "ShouldHandle: The Named.VornGrpc.CircuitBreaker.ShouldHandle field is required.",
        "AttemptTimeout: The Named.VornGrpc.AttemptTimeout field is required.",
    };
    EXPECT_EQ(result.Failures(), expected);

    // Bounds are inclusive; an empty name means the type's name.
    VornHttpHandlersOptions edges;
    edges.Default.emplace();
    edges.Default->Retry->MaxRetryAttempts = 1;
    edges.Default->Retry->Delay = TimeSpan(0);
    edges.Default->Retry->MaxDelay = std::chrono::hours(24);
    edges.Default->AttemptTimeout->Timeout = 10ms;
    edges.Default->CircuitBreaker->FailureRatio = 0;
    edges.Default->CircuitBreaker->MinimumThroughput = 2;
    edges.Default->CircuitBreaker->BreakDuration = 500ms;
    EXPECT_FALSE(VornHttpHandlersOptionsValidator().Validate("", edges).Failed());
    edges.Default->CircuitBreaker->FailureRatio = std::nan("");
    EXPECT_EQ(VornHttpHandlersOptionsValidator().Validate("", edges).Failures(),
              std::vector<std::string>{"FailureRatio: " + kRange +
                                       "Default.CircuitBreaker.FailureRatio must be between 0 and 1."});
}

}  // namespace
}  // namespace kelvane::hosting
