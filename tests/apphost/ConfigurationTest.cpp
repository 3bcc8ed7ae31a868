#include "platform/apphost/Configuration.h"
#include "platform/apphost/ConfigurationBinder.h"
#include "platform/apphost/ConfigurationSources.h"
#include "platform/apphost/Errors.h"
#include "platform/apphost/JsonConfiguration.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvane::apphost {
namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

// Turns each list into a source of its own, added in argument order, so a later list overrides an
// earlier one.
std::shared_ptr<ConfigurationRoot> Memory(std::initializer_list<KeyValueList> layers) {
    ConfigurationBuilder builder;
    for (const auto& layer : layers) builder.Add(std::make_shared<MemoryConfigurationSource>(layer));
    return builder.Build();
}

TEST(ConfigurationTest, LaterLayersWinAndKeysIgnoreCase) {
    // The two layers spell the shared key in different case, so finding "5" under a third spelling
    // shows that they meet in one key. "Only:First" is in the first layer alone and must still
    // show through.
    auto root = Memory({{{"Resilience:Default:Retry:MaxRetryAttempts", "2"}, {"Only:First", "a"}},
                        {{"resilience:default:RETRY:maxretryattempts", "5"}}});
    EXPECT_EQ(root->Get("RESILIENCE:Default:Retry:MaxRetryAttempts"), "5");
    EXPECT_EQ(root->Get("only:first"), "a");
    EXPECT_EQ(root->Get("missing"), std::nullopt);
    // A section can be reached in steps of one or several segments. Path is the whole joined path
    // from the root, and Key is its last segment.
    auto retry = root->GetSection("Resilience").GetSection("Default:Retry");
    EXPECT_EQ(retry.Path(), "Resilience:Default:Retry");
    EXPECT_EQ(retry.Key(), "Retry");
    EXPECT_EQ(retry.Get("MaxRetryAttempts"), "5");
    // The section has no value of its own; a key beneath it is enough for it to exist.
    EXPECT_TRUE(retry.Exists());
    EXPECT_FALSE(root->GetSection("Nope").Exists());
}

TEST(ConfigurationTest, ChildrenAreDistinctAndInKeyOrderWithNumbersAsNumbers) {
    // "List:2" and "LIST:2" must give a single child, and "list:B:x" contributes the child "B"
    // although its value lies one level deeper.
    auto root = Memory({{{"List:10", "j"}, {"List:2", "b"}, {"List:name", "n"}, {"list:B:x", "1"}},
                        {{"LIST:2", "B"}, {"List:a", "a"}}});
    std::vector<std::string> keys;
    for (const auto& child : root->GetSection("List").GetChildren()) keys.push_back(child.Key());
    // Compared as text, "10" would come before "2". Numbers come ahead of names, and names are
    // ordered without regard to case, or "B" would precede "a".
    EXPECT_EQ(keys, (std::vector<std::string>{"2", "10", "a", "B", "name"}));
    // List, list and LIST are one section at the root.
    ASSERT_EQ(root->GetChildren().size(), 1u);
}

TEST(ConfigurationTest, EnvironmentVariablesMapDoubleUnderscoresAndStripTheirPrefix) {
    // Passing the variables in keeps the result independent of the environment the test runs in.
    Vars vars = {{"Resilience__Default__Retry__MaxRetryAttempts", "4"},
                 {"KELVANE_ENVIRONMENT", "Staging"},
                 {"kelvane_applicationName", "x"},
                 {"PATH", "/bin"}};
    ConfigurationBuilder builder;
    builder.Add(std::make_shared<EnvironmentVariablesConfigurationSource>("KELVANE_", vars));
    auto prefixed = builder.Build();
    EXPECT_EQ(prefixed->Get("environment"), "Staging");
    // The prefix is matched without regard to case: "kelvane_applicationName" is found although
    // the source was given "KELVANE_".
    EXPECT_EQ(prefixed->Get("applicationName"), "x");
    // A prefix also filters: variables that do not start with it are left out.
    EXPECT_EQ(prefixed->Get("PATH"), std::nullopt);
    EXPECT_EQ(prefixed->Providers()[0]->ToString(),
              "EnvironmentVariablesConfigurationProvider Prefix: 'KELVANE_'");

    ConfigurationBuilder plain;
    plain.Add(std::make_shared<EnvironmentVariablesConfigurationSource>("", vars));
    auto all = plain.Build();
    // The double underscore becomes a colon, while the single one in KELVANE_ENVIRONMENT below
    // stays as it is.
    EXPECT_EQ(all->Get("Resilience:Default:Retry:MaxRetryAttempts"), "4");
    EXPECT_EQ(all->Get("KELVANE_ENVIRONMENT"), "Staging");
    EXPECT_EQ(all->Providers()[0]->ToString(), "EnvironmentVariablesConfigurationProvider");
}

TEST(ConfigurationTest, EnvironmentVariablesComeFromTheProcessUnlessGiven) {
    // putenv keeps the pointer instead of copying the text, so the array must be writable and
    // outlive the test, hence static. The variable stays set for later tests in the process, which
    // the distinctive prefix keeps from mattering to them.
    static char variable[] = "KELVANE_CFGTEST_Section__Key=from the process";
    putenv(variable);
    ConfigurationBuilder builder;
    builder.Add(std::make_shared<EnvironmentVariablesConfigurationSource>("KELVANE_CFGTEST_"));
    auto root = builder.Build();
    EXPECT_EQ(root->Get("section:key"), "from the process");
}

TEST(ConfigurationTest, CommandLineForms) {
    struct Case {
        std::vector<std::string> args;
        std::string key;
        std::optional<std::string> expected;
    };
    // A key may be joined to its value by "=" or followed by it as the next argument. "--a" at the
    // end has no value to take and sets nothing, the bare word "push" is skipped, a single dash
    // does not introduce a key here, and the last of two equal keys wins.
    const std::vector<Case> cases = {
        {{"--a=1"}, "a", "1"},
        {{"--a", "2"}, "a", "2"},
        {{"/a", "3"}, "a", "3"},
        {{"/a=4"}, "a", "4"},
        {{"--a:b=5"}, "A:B", "5"},
        {{"--a="}, "a", ""},
        {{"--a"}, "a", std::nullopt},
        {{"push", "--file", "app.pkg"}, "file", "app.pkg"},
        {{"-a", "x"}, "a", std::nullopt},
        {{"--a", "1", "--a", "2"}, "a", "2"},
    };
    for (const auto& c : cases) {
        ConfigurationBuilder builder;
        builder.Add(std::make_shared<CommandLineConfigurationSource>(c.args));
        // The first argument is printed on failure to identify the case.
        EXPECT_EQ(builder.Build()->Get(c.key), c.expected) << c.args[0];
    }
}

TEST(JsonConfigurationTest, FlattensObjectsArraysAndNullsAllowingCommentsAndTrailingCommas) {
    testing::TempDir dir;
    dir.Write("appsettings.json", R"({
        // comment
        "Resilience": { "Default": { "Retry": { "MaxRetryAttempts": 2, "MaxDelay": null, "UseJitter": false } } },
        "List": ["a", {"b": "c"}, ],
        "Empty": {},
        "Text": "x\u00e9",
    })");
    ConfigurationBuilder builder;
    builder.Add(JsonConfigurationSource::ForFile(dir.Path(), "appsettings.json"));
    auto root = builder.Build();
    // Values are stored as text: the number 2 becomes "2" and false becomes "False". Array
    // elements use their index as a key segment, so the object at index 1 is reached through
    // "List:1:b".
    EXPECT_EQ(root->Get("resilience:default:retry:maxretryattempts"), "2");
    EXPECT_EQ(root->Get("Resilience:Default:Retry:UseJitter"), "False");
    EXPECT_EQ(root->Get("List:0"), "a");
    EXPECT_EQ(root->Get("List:1:b"), "c");
    EXPECT_EQ(root->Get("Text"), "x\xc3\xa9");
    // null is a key without a value
    auto maxDelay = root->GetSection("Resilience:Default:Retry:MaxDelay");
    EXPECT_EQ(maxDelay.Value(), std::nullopt);
    // A missing key has no value either, so the provider is what tells the two apart. The empty
    // object leaves such a key as well.
    EXPECT_NE(root->ProviderOf("Resilience:Default:Retry:MaxDelay"), nullptr);
    EXPECT_NE(root->ProviderOf("Empty"), nullptr);
    EXPECT_EQ(root->Providers()[0]->ToString(),
              "JsonConfigurationProvider for 'appsettings.json' (Optional)");
}

TEST(JsonConfigurationTest, BadFilesFailNamingTheFileAndMissingOptionalFilesAreEmpty) {
    testing::TempDir dir;
    struct Case {
        const char* content;  // nullptr: no file
        bool optional;
        std::string messagePart;
    };
    // Optional excuses only a missing file: the malformed ones are marked optional and must still
    // fail. "a" and "A" count as a repeat because keys ignore case.
    const std::vector<Case> cases = {
        {"{ \"a\": ", true, "Could not load the settings file '" + (dir.Path() / "s.json").string() + "'"},
        {"[1, 2]", true, "must hold a JSON object at its top"},
        {"{\"a\": 1, \"A\": 2}", true, "The settings file repeats the key 'A'."},
        {"", true, "Could not load the settings file"},
        {nullptr, false, "The settings file 's.json' is required and does not exist."},
    };
    for (const auto& c : cases) {
        // Removes the previous case's file, so that the case with null content really finds none.
        // Removing a file that is not there is no error.
        std::filesystem::remove(dir.Path() / "s.json");
        if (c.content) dir.Write("s.json", c.content);
        ConfigurationBuilder builder;
        builder.Add(JsonConfigurationSource::ForFile(dir.Path(), "s.json", c.optional));
        try {
            builder.Build();
            // Reached only when Build returns without throwing.
            ADD_FAILURE() << "no error for " << c.messagePart;
        } catch (const ConfigurationError& e) {
            // Searches for a part of the message, since the rest may hold details that the case
            // does not state.
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
    }
    ConfigurationBuilder optional;
    // Without the third argument the file is optional, so its absence gives a configuration with
    // no keys.
    optional.Add(JsonConfigurationSource::ForFile(dir.Path(), "absent.json"));
    EXPECT_TRUE(optional.Build()->GetChildren().empty());
}

TEST(ConfigurationTest, ChainedProviderExposesTheWrappedConfiguration) {
    auto inner = Memory({{{"environment", "Development"}, {"a:b", "1"}}});
    ConfigurationBuilder builder;
    builder.Add(std::make_shared<ChainedConfigurationSource>(inner));
    builder.Add(std::make_shared<MemoryConfigurationSource>(KeyValueList{{"a:c", "2"}}));
    auto root = builder.Build();
    EXPECT_EQ(root->Get("ENVIRONMENT"), "Development");
    // The children of one section are merged across providers: "b" comes from the wrapped
    // configuration and "c" from memory.
    EXPECT_EQ(root->GetSection("a").GetChildren().size(), 2u);
    auto* chained = dynamic_cast<const ChainedConfigurationProvider*>(root->Providers()[0].get());
    ASSERT_NE(chained, nullptr);
    // Compares pointers: the provider must expose the very object it was given, not an equal copy.
    EXPECT_EQ(chained->Configuration(), inner);
    EXPECT_EQ(chained->ToString(), "ChainedConfigurationProvider");
}

TEST(ConfigurationTest, DebugViewShowsEachSectionWithItsProviderThroughTheValueRule) {
    // Host is in both layers, so the view must show the later "h2". Nothing has a key but no
    // value.
    auto root = Memory({{{"Db:Password", "secret"}, {"Db:Host", "h"}, {"Top", "t"}},
                        {{"Db:Host", "h2"}, {"Nothing", std::nullopt}}});
    std::vector<std::string> paths;
    // The callback decides what is printed for a value, which lets a caller mask secrets.
    // Recording the paths shows which keys it is asked about.
    std::string view = GetDebugView(*root, [&](const ConfigurationDebugViewContext& c) {
        paths.emplace_back(c.Path);
        return c.Key == "Password" ? std::string("[REDACTED]") : std::string(c.Value.value_or(""));
    });
    // Each level is indented by two blanks, and keys are sorted, so Host precedes Password
    // although it was added after it.
    EXPECT_EQ(view,
              "Db:\n"
              "  Host=h2 (MemoryConfigurationProvider)\n"
              "  Password=[REDACTED] (MemoryConfigurationProvider)\n"
              "Nothing:\n"
              "Top=t (MemoryConfigurationProvider)\n");
    // Neither the section Db nor the valueless Nothing reaches the callback.
    EXPECT_EQ(paths, (std::vector<std::string>{"Db:Host", "Db:Password", "Top"}));
    EXPECT_EQ(GetDebugView(*Memory({{{"k", "v"}}})), "k=v (MemoryConfigurationProvider)\n");
}

TEST(ConfigurationBinderTest, ConvertsInvariantlyAndReportsTheKeyPathOfABadValue) {
    // Blanks around a number and any letter case of a boolean are accepted. "yes" is no boolean,
    // "0,5" fails because the decimal separator is a point, and 2147483648 is one more than an
    // Int32 can hold.
    auto root = Memory({{{"R:Retry:Max", " -3 "},
                         {"R:Retry:Jitter", "TRUE"},
                         {"R:Retry:Ratio", "1.5e0"},
                         {"R:Retry:Empty", ""},
                         {"R:Retry:Bad", "yes"},
                         {"R:Retry:Comma", "0,5"},
                         {"R:Retry:Big", "2147483648"}}});
    auto retry = root->GetSection("R:Retry");
    std::int32_t max = 0;
    bool jitter = false;
    double ratio = 0;
    std::int32_t untouched = 3;
    EXPECT_TRUE(BindInt32(retry, "Max", max));
    EXPECT_TRUE(BindBoolean(retry, "Jitter", jitter));
    EXPECT_TRUE(BindDouble(retry, "Ratio", ratio));
    // False means that nothing was bound and the target keeps its default, here 3. A value that is
    // present but cannot be converted throws instead, as the cases below show.
    EXPECT_FALSE(BindInt32(retry, "Empty", untouched));
    EXPECT_FALSE(BindInt32(retry, "Missing", untouched));
    EXPECT_EQ(max, -3);
    EXPECT_TRUE(jitter);
    EXPECT_EQ(ratio, 1.5);
    EXPECT_EQ(untouched, 3);
    std::string name = "keep";
    // The same key that BindInt32 passed over does bind as a string and replaces "keep".
    EXPECT_TRUE(BindString(retry, "Empty", name));
    EXPECT_EQ(name, "");

    struct Bad {
        const char* key;
        std::string message;
    };
    for (const auto& c :
         {Bad{"Bad", "Failed to convert configuration value 'yes' at 'R:Retry:Bad' to type 'Boolean'."},
          Bad{"Comma", "Failed to convert configuration value '0,5' at 'R:Retry:Comma' to type 'Double'."},
          Bad{"Big",
              "Failed to convert configuration value '2147483648' at 'R:Retry:Big' to type 'Int32'."}}) {
        try {
            bool b = false;
            double d = 0;
            std::int32_t i = 0;
            // Picks the binder by key, so that each bad value meets the type named in its message.
            if (std::string(c.key) == "Bad")
                BindBoolean(retry, c.key, b);
            else if (std::string(c.key) == "Comma")
                BindDouble(retry, c.key, d);
            else
                BindInt32(retry, c.key, i);
            ADD_FAILURE() << c.key;
        } catch (const InvalidOperationError& e) {
            // The whole message is compared, so the value, the full key path and the type name are
            // all fixed by this test.
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(ConfigurationBinderTest, OneSignAtMost) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> integer;
        std::optional<double> number;
    };
    const Case cases[] = {
        {"+5", 5, 5.0},  {" -5 ", -5, -5.0}, {"+-5", {}, {}},   {"-+5", {}, {}},
        {"++5", {}, {}}, {"--5", {}, {}},    {"+ 5", {}, {}},   {"+", {}, {}},
        {"-", {}, {}},   {"+-0.5", {}, {}},  {"1e+-5", {}, {}}, {"+1.5e-2", {}, 0.015},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseInt32(c.text), c.integer);
        EXPECT_EQ(ParseInt64(c.text), c.integer);
        EXPECT_EQ(ParseDouble(c.text), c.number);
    }

    auto root = Memory({{{"Resilience:Default:Retry:MaxRetryAttempts", "+-5"},
                         {"Resilience:Default:CircuitBreaker:FailureRatio", "+-0.5"}}});
    std::int32_t attempts = 3;
    double ratio = 0.1;
    const auto message = [](auto bind) -> std::string {
        try {
            bind();
        } catch (const InvalidOperationError& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(
        message(
            [&] { BindInt32(root->GetSection("Resilience:Default:Retry"), "MaxRetryAttempts", attempts); }),
        "Failed to convert configuration value '+-5' at 'Resilience:Default:Retry:MaxRetryAttempts' to type "
        "'Int32'.");
    EXPECT_EQ(message([&] {
                  BindDouble(root->GetSection("Resilience:Default:CircuitBreaker"), "FailureRatio", ratio);
              }),
              "Failed to convert configuration value '+-0.5' at "
              "'Resilience:Default:CircuitBreaker:FailureRatio' to "
              "type 'Double'.");
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(ratio, 0.1);
}

}  // namespace
}  // namespace kelvane::apphost
