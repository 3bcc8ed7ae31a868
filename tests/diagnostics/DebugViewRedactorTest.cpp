#include <gtest/gtest.h>

#include "hosting/DebugViewRedactor.h"

namespace kelvane::hosting {
namespace {

struct RedactCase {
    const char* path;
    std::optional<const char*> value;
    const char* shown;
};

std::string LastSegment(std::string_view path) {
    auto colon = path.rfind(':');
    return std::string(colon == std::string_view::npos ? path : path.substr(colon + 1));
}

TEST(DebugViewRedactor, ShowsEachSettingAsTheTableSays) {
    const RedactCase cases[] = {
        // blank values show nothing, secret or not
        {"Db:Password", std::nullopt, ""},
        {"Db:Password", "", ""},
        {"Db:Password", " \t ", ""},
        {"Plain", "   ", ""},
        // password keys at any depth and in any letter case
        {"Password", "hunter2", "[REDACTED]"},
        {"Db:Password", "hunter2", "[REDACTED]"},
        {"A:B:C:adminPASSWORD", "hunter2", "[REDACTED]"},
        {"ConnectionStrings:Main:Password", "x", "[REDACTED]"},
        // keys widened to other secret words
        {"authToken", "abc.def", "[REDACTED]"},
        {"GITHUB_TOKEN", "ghp_x", "[REDACTED]"},
        {"Portal:ClientSecret", "s", "[REDACTED]"},
        {"Signing:ApiKey", "k", "[REDACTED]"},
        {"Db:Pwd", "p", "[REDACTED]"},
        // a value below a secret-named section (as "--authToken:abc x" gives) is hidden too
        {"authToken:abc", "--file", "[REDACTED]"},
        // other keys keep their values, even values that speak of passwords
        {"Logging:LogLevel:Default", "Information", "Information"},
        {"Notes", "the password is swordfish", "the password is swordfish"},
        {"Tokens:Count", "3", "3"},
        {"Keyboard", "us", "us"},
        // connection strings
        {"ConnectionStrings:Db", "Server=db;User Id=sa;Password=hunter2",
         "Server=db;User Id=sa;Password=[REDACTED]"},
        {"ConnectionStrings:Db", "server=db; pwd = hunter2 ;", "server=db;pwd=[REDACTED]"},
        {"connectionstrings:Db", "Host=h;PASSWORD=a;Pwd=b", "Host=h;PASSWORD=[REDACTED];Pwd=[REDACTED]"},
        {"ConnectionStrings:Db", "Host=h;Password=a;password=b", "Host=h;Password=[REDACTED]"},
        {"ConnectionStrings:Db", "Host=h;Name='a;b';Password=\"x;y\"",
         "Host=h;Name=\"a;b\";Password=[REDACTED]"},
        {"ConnectionStrings:Db", "Host=h;Database=app", "Host=h;Database=app"},
        {"ConnectionStrings:Db", "Host=h;Odd==Key=1", "Host=h;Odd==Key=1"},
        // ";" but no connection string
        {"ConnectionStrings:Db", "just;words", "[INVALID]"},
        {"ConnectionStrings:Db", "Host=h;Password='open", "[INVALID]"},
        {"ConnectionStrings:Db", "=x;Host=h", "[INVALID]"},
        {"ConnectionStrings:Db", "Host='h' trailing;A=1", "[INVALID]"},
        // URIs with a password
        {"ConnectionStrings:Cache", "redis://user:s3cret@cache.local:6379/0?ssl=true#frag",
         "redis://user:[REDACTED]@cache.local:6379/0?ssl=true#frag"},
        {"ConnectionStrings:Cache", "amqp://guest:p@ss@mq:5672", "amqp://guest:[REDACTED]@mq:5672"},
        {"Proxy:Address", "http://me:pw@proxy:3128", "http://me:[REDACTED]@proxy:3128"},
        // URIs without one
        {"ConnectionStrings:Api", "https://user@api.example.test/v1", "https://user@api.example.test/v1"},
        {"ConnectionStrings:Api", "https://api.example.test/?pwd=1", "[REDACTED]"},
        {"ConnectionStrings:Api", "https://user:@api.example.test/", "https://user:@api.example.test/"},
        // single words under ConnectionStrings
        {"ConnectionStrings:Db", "MyPwdFile", "[REDACTED]"},
        {"ConnectionStrings:Db", "localdb", "localdb"},
    };
    for (const auto& c : cases) {
        std::string key = LastSegment(c.path);
        std::optional<std::string_view> value;
        if (c.value) value = *c.value;
        EXPECT_EQ(DebugViewRedactor({c.path, key, value, nullptr}), c.shown)
            << c.path << " = " << (c.value ? *c.value : "(absent)");
    }
}

TEST(DebugViewRedactor, NamesSecretKeysByTheirEnding) {
    const std::pair<const char*, bool> cases[] = {
        {"authToken", true}, {"TOKEN", true},     {"clientSecret", true},
        {"apikey", true},    {"pwd", true},       {"Password", true},
        {"Tokens", false},   {"KeyVault", false}, {"passwords", false},
        {"Default", false},  {"", false},
    };
    for (const auto& [key, secret] : cases) EXPECT_EQ(IsSecretKey(key), secret) << key;
}

}  // namespace
}  // namespace kelvane::hosting
