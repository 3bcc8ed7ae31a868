#include "hosting/VornConfigurationExtensions.h"

#include "platform/apphost/ConfigurationSources.h"
#include "platform/apphost/Errors.h"
#include "platform/apphost/JsonConfiguration.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kelvane::hosting {
namespace {

using apphost::ConfigurationBuilder;
using Vars = std::vector<std::pair<std::string, std::string>>;

// Folders below one temporary directory: "work", "home" (its per-user folder is
// home/.vornApp/settings) and "prog"; each file names its folder and environment.
struct Layout {
    testing::TempDir dir;
    // In the system's own form, as the current directory and the home directory come.
    std::string Path(const std::string& name) const { return (dir.Path() / name).make_preferred().string(); }
    void Files(const std::string& folder, const std::string& environment) const {
        dir.Write(folder + "/appsettings.json",
                  R"({"Where": ")" + folder + R"(", ")" + folder + R"(": "1"})");
        dir.Write(folder + "/appsettings." + environment + ".json",
                  R"({"Where": ")" + folder + "." + environment + R"("})");
    }
    // "<folder>/<file>" for a settings file of this layout, else the provider's own description.
    std::vector<std::string> Describe(const apphost::ConfigurationRoot& root) const {
        std::vector<std::string> out;
        for (const auto& p : root.Providers()) {
            auto* file = dynamic_cast<const apphost::FileConfigurationProvider*>(p.get());
            auto* physical =
                file ? dynamic_cast<const apphost::PhysicalFileProvider*>(file->Source().FileProvider.get())
                     : nullptr;
            if (physical)
                out.push_back(physical->Root().lexically_relative(dir.Path()).generic_string() + "/" +
                              file->Source().Path);
            else
                out.push_back(p->ToString().substr(0, p->ToString().find("ConfigurationProvider")));
        }
        return out;
    }
};

struct LayeringCase {
    const char* name;
    const char* working;  // folder used as working directory
    const char* home;     // nullptr: home directory unknown or unreadable
    bool perUserExists;
    bool programExists;
    const char* program;
    std::string environment;
    std::vector<std::string> expected;
    std::string where;  // the winning "Where" value
};

TEST(VornConfigurationExtensionsTest, LayersPerUserAndProgramFoldersAfterTheWorkingDirectory) {
    const std::string user = "home/.vornApp/settings";
    const std::vector<LayeringCase> cases = {
        {"all folders distinct",
         "work",
         "home",
         true,
         true,
         "prog",
         "Production",
         {"Chained", "work/appsettings.json", "work/appsettings.Production.json", user + "/appsettings.json",
          user + "/appsettings.Production.json", "prog/appsettings.json", "prog/appsettings.Production.json",
          "EnvironmentVariables", "CommandLine"},
         "prog.Production"},
        {"working directory is the program folder",
         "prog",
         "home",
         true,
         true,
         "prog",
         "Production",
         {"Chained", "prog/appsettings.json", "prog/appsettings.Production.json", user + "/appsettings.json",
          user + "/appsettings.Production.json", "EnvironmentVariables", "CommandLine"},
         "home.Production"},
        {"working directory is the per-user folder",
         user.c_str(),
         "home",
         true,
         true,
         "prog",
         "Production",
         {"Chained", user + "/appsettings.json", user + "/appsettings.Production.json",
          "prog/appsettings.json", "prog/appsettings.Production.json", "EnvironmentVariables", "CommandLine"},
         "prog.Production"},
        {"no per-user folder",
         "work",
         "home",
         false,
         true,
         "prog",
         "Production",
         {"Chained", "work/appsettings.json", "work/appsettings.Production.json", "prog/appsettings.json",
          "prog/appsettings.Production.json", "EnvironmentVariables", "CommandLine"},
         "prog.Production"},
        {"home directory unknown or unreadable",
         "work",
         nullptr,
         true,
         true,
         "prog",
         "Production",
         {"Chained", "work/appsettings.json", "work/appsettings.Production.json", "prog/appsettings.json",
          "prog/appsettings.Production.json", "EnvironmentVariables", "CommandLine"},
         "prog.Production"},
        {"program folder missing",
         "work",
         "home",
         true,
         false,
         "gone",
         "Staging",
         {"Chained", "work/appsettings.json", "work/appsettings.Staging.json", user + "/appsettings.json",
          user + "/appsettings.Staging.json", "EnvironmentVariables", "CommandLine"},
         "home.Staging"},
    };
    for (const auto& c : cases) {
        Layout layout;
        layout.Files(c.working, c.environment);
        if (c.perUserExists) layout.Files(user, c.environment);
        if (c.programExists) layout.Files(c.program, c.environment);
        // The per-user files say "home" so that the winner shows which folder was read.
        if (c.perUserExists)
            layout.dir.Write(user + "/appsettings." + c.environment + ".json",
                             R"({"Where": "home.)" + c.environment + R"("})");
        std::filesystem::create_directories(layout.dir.Path() / "home");

        apphost::HostApplicationBuilderSettings settings;
        settings.EnvironmentVariables = Vars{{"KELVANE_ENVIRONMENT", c.environment}};
        settings.ContentRootPath = layout.Path(c.working);
        apphost::HostApplicationBuilder builder(settings);
        VornAppSettingsFolders folders{
            layout.Path(c.working) + "/",
            c.home ? std::optional<std::string>(layout.Path(c.home)) : std::nullopt, layout.Path(c.program)};
        VornConfigurationExtensions::UseVornAppConfiguration(builder.Configuration(), builder.Environment(),
                                                             folders);
        auto root = builder.Configuration().Build();
        EXPECT_EQ(layout.Describe(*root), c.expected) << c.name;
        EXPECT_EQ(root->Get("Where"), c.where) << c.name;
    }
}

TEST(VornConfigurationExtensionsTest, EnvironmentVariablesAndCommandLineWinOverTheProgramsFiles) {
    Layout layout;
    layout.dir.Write(
        "home/.vornApp/settings/appsettings.json",
        R"({"Resilience": {"Default": {"Retry": {"MaxRetryAttempts": 2}}}, "A": "user", "B": "user", "C": "user"})");
    layout.dir.Write(
        "prog/appsettings.json",
        R"({"Resilience": {"Default": {"Retry": {"MaxRetryAttempts": 4}}}, "B": "prog", "C": "prog"})");
    std::filesystem::create_directories(layout.dir.Path() / "work");
    struct Case {
        Vars vars;
        std::vector<std::string> args;
        std::string retries;
    };
    for (const auto& c :
         {Case{{}, {}, "4"}, Case{{{"Resilience__Default__Retry__MaxRetryAttempts", "6"}}, {}, "6"},
          Case{{{"Resilience__Default__Retry__MaxRetryAttempts", "6"}},
               {"--Resilience:Default:Retry:MaxRetryAttempts=8"},
               "8"}}) {
        apphost::HostApplicationBuilderSettings settings;
        settings.EnvironmentVariables = c.vars;
        settings.Args = c.args;
        settings.ContentRootPath = layout.Path("work");
        apphost::HostApplicationBuilder builder(settings);
        VornConfigurationExtensions::UseVornAppConfiguration(
            builder.Configuration(), builder.Environment(),
            {layout.Path("work"), layout.Path("home"), layout.Path("prog")});
        auto root = builder.Configuration().Build();
        EXPECT_EQ(root->Get("Resilience:Default:Retry:MaxRetryAttempts"), c.retries);
        EXPECT_EQ(root->Get("A"), "user");
        EXPECT_EQ(root->Get("C"), "prog");
    }
}

TEST(VornConfigurationExtensionsTest, ASettingsFileThatIsNotJsonFailsTheBuildNamingIt) {
    Layout layout;
    auto bad = layout.dir.Write("home/.vornApp/settings/appsettings.json", "{ \"A\": nope }");
    std::filesystem::create_directories(layout.dir.Path() / "work");
    apphost::HostApplicationBuilderSettings settings;
    settings.EnvironmentVariables = Vars{};
    settings.ContentRootPath = layout.Path("work");
    apphost::HostApplicationBuilder builder(settings);
    VornConfigurationExtensions::UseVornAppConfiguration(builder.Configuration(), builder.Environment(),
                                                         {layout.Path("work"), layout.Path("home"), ""});
    try {
        builder.Build();
        FAIL() << "the build did not fail";
    } catch (const apphost::ConfigurationError& e) {
        EXPECT_NE(std::string(e.what()).find("'" + bad.make_preferred().string() + "'"), std::string::npos)
            << e.what();
    }
}

TEST(VornConfigurationExtensionsTest, InsertionPointFollowsTheLastJsonFileOtherThanUserSecrets) {
    Layout layout;
    layout.Files("prog", "Production");
    auto json = [&](const std::string& name) {
        return apphost::JsonConfigurationSource::ForFile(layout.Path("work"), name);
    };
    auto memory = [] { return std::make_shared<apphost::MemoryConfigurationSource>(); };
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<apphost::IConfigurationSource>> sources;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"before user secrets",
         {json("appsettings.json"), json("secrets.json"), memory()},
         {"work/appsettings.json", "prog/appsettings.json", "prog/appsettings.Production.json",
          "work/secrets.json", "Memory"}},
        {"no JSON file source",
         {memory()},
         {"Memory", "prog/appsettings.json", "prog/appsettings.Production.json"}},
        {"only user secrets",
         {json("secrets.json"), memory()},
         {"work/secrets.json", "Memory", "prog/appsettings.json", "prog/appsettings.Production.json"}},
    };
    apphost::HostEnvironment environment("app", "Production", layout.Path("work"));
    for (const auto& c : cases) {
        ConfigurationBuilder builder;
        for (const auto& s : c.sources) builder.Add(s);
        VornConfigurationExtensions::UseVornAppConfiguration(
            builder, environment, {layout.Path("work"), std::nullopt, layout.Path("prog")});
        EXPECT_EQ(layout.Describe(*builder.Build()), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kelvane::hosting
