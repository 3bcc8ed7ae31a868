#include "manifest/AppManifestJsonSerializerContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ManifestFixtures.h"
#include "core/Errors.h"
#include "platform/json/JsonException.h"
#include "platform/json/JsonValue.h"

namespace {

using kelvane::core::FormatError;
using kelvane::json::JsonException;
using kelvane::manifest::AppManifestJson::AppManifest;
using kelvane::manifest::AppManifestJson::AppManifestJsonSerializerContext;
using kelvane::testing::ManifestFixture;
using ::testing::HasSubstr;

const AppManifestJsonSerializerContext& Context() {
    return AppManifestJsonSerializerContext::Default();
}

// The document null deserializes to an empty optional, which becomes an exception here so that
// tests can use the manifest directly. Errors in the JSON pass through unchanged.
AppManifest Read(std::string_view json) {
    auto manifest = Context().Deserialize(json);
    if (!manifest.has_value()) throw std::runtime_error("no manifest");
    return *std::move(manifest);
}

std::string RoundTrip(std::string_view json) {
    return Context().Serialize(Read(json));
}

// Catches any std::exception, so the text alone is tested and not the type. A read that succeeds
// gives "(no error)", which then fails the substring check and shows up in its output.
std::string ErrorOf(std::string_view json) {
    try {
        Context().Deserialize(json);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(AppManifestJsonTest, FixturesReadAndWriteBackCompact) {
    for (const char* name :
         {"empty-object", "nulls", "package-null", "unknown-and-repeated", "settings-all-kinds"}) {
        // Fixtures come in pairs: the .json file is read, and the written text must equal the
        // .out.json file byte for byte.
        const std::string input = ManifestFixture(std::string(name) + ".json");
        const std::string expected = ManifestFixture(std::string(name) + ".out.json");
        EXPECT_EQ(RoundTrip(input), expected) << name;
    }
}

TEST(AppManifestJsonTest, DefaultsAndNullRules) {
    const AppManifest empty = Read("{}");
    // Reading an empty object must change nothing compared with a default-constructed manifest.
    EXPECT_EQ(empty, AppManifest{});
    EXPECT_EQ(empty.Version, "");
    EXPECT_FALSE(empty.Settings.has_value());
    EXPECT_FALSE(empty.Permissions.has_value());
    // Defaults differ by field: Package and its Server exist from the start, while Settings and
    // Permissions do not.
    ASSERT_TRUE(empty.Package.has_value());
    ASSERT_TRUE(empty.Package->Server.has_value());
    EXPECT_EQ(empty.Package->Server->Deploy, std::vector<std::optional<std::string>>{});

    const AppManifest nulls = Read(ManifestFixture("nulls.json"));
    EXPECT_FALSE(nulls.Version.has_value());   // text
    EXPECT_FALSE(nulls.Settings.has_value());  // sub-object
    ASSERT_TRUE(nulls.Permissions.has_value());
    EXPECT_FALSE(nulls.Permissions->Channel.has_value());
    EXPECT_TRUE(nulls.Permissions->Community->Kick);
    EXPECT_FALSE(nulls.Package->Client->Deploy.has_value());
    EXPECT_FALSE(nulls.Package->Server->Deploy.has_value());  // "deploy": null
    // A null inside a list stays as an empty element, so the elements after it would keep their
    // positions.
    const std::vector<std::optional<std::string>> modules{"node_modules", std::nullopt};
    EXPECT_EQ(nulls.Package->Server->NodeModules, modules);  // list element

    EXPECT_FALSE(Read(ManifestFixture("package-null.json")).Package.has_value());
    // A document that is just null is valid and yields no manifest; whitespace around it makes no
    // difference.
    EXPECT_FALSE(Context().Deserialize("null").has_value());
    EXPECT_FALSE(Context().Deserialize(" null \n").has_value());
}

TEST(AppManifestJsonTest, LaterKeyWinsButEveryValueIsChecked) {
    const AppManifest manifest = Read(ManifestFixture("unknown-and-repeated.json"));
    EXPECT_EQ(manifest.Version, "2.0.0");
    EXPECT_EQ(manifest.Package->Client->Deploy, "");  // the later package replaced the earlier whole
    EXPECT_EQ(manifest.Package->Server->Launch, "caf\xC3\xA9<main>.js");

    EXPECT_THAT(ErrorOf(R"({"version":1,"version":"1.0.0"})"), HasSubstr("path $.version"));
    EXPECT_THAT(ErrorOf(R"({"permissions":{"channel":{"viewFile":null,"viewFile":true}}})"),
                HasSubstr("Expected a boolean, found null"));

    // An unknown member is skipped whatever its escapes mean; one that is kept must be sound text.
    struct Surrogate {
        std::string json;
        std::string error;  // empty: read
    };
    for (const auto& c : {
             Surrogate{R"({"note":"\ud800","version":"1.0.0"})", ""},
             Surrogate{R"({"permissions":{"extra":["\udc00",{"x":"\ud800"}]},"version":"1.0.0"})", ""},
             Surrogate{R"({"version":"\ud800"})",
                       "Invalid \\u escape: a high surrogate without its low surrogate "
                       "(path $.version, line 1, byte 13)"},
             Surrogate{
                 R"({"package":{"server":{"launch":"\udc00"}}})",
                 "Invalid \\u escape: a lone low surrogate (path $.package.server.launch, line 1, byte 33)"},
         }) {
        if (c.error.empty())
            EXPECT_EQ(Read(c.json).Version, "1.0.0") << c.json;
        else
            EXPECT_EQ(ErrorOf(c.json), c.error);
    }
}

TEST(AppManifestJsonTest, MalformedDocumentsGiveOneJsonError) {
    struct Case {
        std::string json;
        std::string message;
    };
    const Case cases[] = {
        {"", "The document is empty (path $, line 1, byte 1)"},
        {"[]", "Expected an object or null, found an array (path $, line 1, byte 1)"},
        {"\"text\"", "Expected an object or null, found a string (path $, line 1, byte 1)"},
        {"{} {}", "Unexpected '{' after the end of the JSON value (path $, line 1, byte 4)"},
        {"null x", "Unexpected 'x' after the end of the JSON value (path $, line 1, byte 6)"},
        {R"({"permissions":{"channel":{"fullControl":null}}})",
         "Expected a boolean, found null (path $.permissions.channel.fullControl, line 1, byte 42)"},
        {R"({"permissions":{"channel":{"fullControl":"true"}}})",
         "Expected a boolean, found a string (path $.permissions.channel.fullControl, line 1, byte 42)"},
        {R"({"permissions":{"community":{"kick":1}}})",
         "Expected a boolean, found a number (path $.permissions.community.kick, line 1, byte 37)"},
        {R"({"version":1.0})", "Expected a string or null, found a number (path $.version, line 1, byte 12)"},
        {R"({"package":[]})", "Expected an object or null, found an array (path $.package, line 1, byte 12)"},
        {R"({"package":{"server":{"deploy":"lib"}}})",
         "Expected an array or null, found a string (path $.package.server.deploy, line 1, byte 32)"},
        {"{\"package\":{\"server\":{\n\"nodeModules\":[\"a\",true]}}}",
         "Expected a string or null, found true (path $.package.server.nodeModules[1], line 2, byte 20)"},
        {R"({"version":"1"/**/})", "Comments are not allowed (path $.version, line 1, byte 15)"},
        {"{\"version\":\"1\"// x\n}", "Comments are not allowed (path $.version, line 1, byte 15)"},
        {R"({"version":"1",})",
         "A trailing comma before '}' is not allowed (path $.version, line 1, byte 16)"},
        {R"({"package":{"server":{"deploy":["a",]}}})",
         "A trailing comma before ']' is not allowed (path $.package.server.deploy[0], line 1, byte 37)"},
        {R"({"version":"1")",
         "Unexpected end of the document; expected ',' or '}' (path $.version, line 1, byte 15)"},
    };
    for (const auto& c : cases) {
        try {
            Context().Deserialize(c.json);
            // Without this, a document that is wrongly accepted would pass unnoticed, as no check
            // would run for it. An exception of another type leaves the loop and fails the test.
            ADD_FAILURE() << "no error for " << c.json;
        } catch (const JsonException& error) {
            EXPECT_EQ(error.what(), c.message) << c.json;
        }
    }
}

TEST(AppManifestJsonTest, BytesThatAreNotUtf8AreRefusedWithWhereTheyStand) {
    using namespace std::string_literals;
    const std::string valid = R"({"version":"1.0.0","package":{"server":{"launch":"G\u00e9n\u00e9ral.js"}}})";
    const auto utf16 = [&](bool little) {
        std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char c : valid) out += little ? std::string{c, '\0'} : std::string{'\0', c};
        return out;
    };
    struct Case {
        std::string what;
        std::string bytes;
        std::string message;  // empty: read as UTF-8
    };
    const Case cases[] = {
        {"Latin-1 in a value",
         "{\"version\":\"1.0.0\",\n\"package\":{\"server\":{\"launch\":\"G\xE9n\xE9ral\"}}}",
         "vorn-manifest.json is not valid UTF-8: byte 0xE9 at line 2, byte 33"},
        {"Latin-1 in an unknown member", "{\"note\":\"caf\xE9\",\"version\":\"1.0.0\"}",
         "vorn-manifest.json is not valid UTF-8: byte 0xE9 at line 1, byte 13"},
        {"UTF-16 LE", utf16(true), "vorn-manifest.json is UTF-16 (little-endian); save it as UTF-8"},
        {"UTF-16 BE", utf16(false), "vorn-manifest.json is UTF-16 (big-endian); save it as UTF-8"},
        {"UTF-32 LE", "\xFF\xFE\0\0{\0\0\0}\0\0\0"s,
         "vorn-manifest.json is UTF-32 (little-endian); save it as UTF-8"},
        {"UTF-32 BE", "\0\0\xFE\xFF\0\0\0{\0\0\0}"s,
         "vorn-manifest.json is UTF-32 (big-endian); save it as UTF-8"},
        {"cut at the end of the file", "{\"version\":\"1.0.0\"}\n\xC3",
         "vorn-manifest.json is not valid UTF-8: byte 0xC3 at line 2, byte 1"},
        {"an overlong form", "{\"version\":\"1.0.0\xC0\xAF\"}",
         "vorn-manifest.json is not valid UTF-8: byte 0xC0 at line 1, byte 18"},
        {"a surrogate in UTF-8", "{\"version\":\"\xED\xA0\x80\"}",
         "vorn-manifest.json is not valid UTF-8: byte 0xED at line 1, byte 13"},
        {"beyond U+10FFFF", "{\"version\":\"\xF4\x90\x80\x80\"}",
         "vorn-manifest.json is not valid UTF-8: byte 0xF4 at line 1, byte 13"},
        {"UTF-8 with its byte-order mark", "\xEF\xBB\xBF" + valid, ""},
        {"UTF-8 with U+10FFFF in an unknown member", "{\"version\":\"1.0.0\",\"title\":\"\xF4\x8F\xBF\xBF\"}",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.message.empty()) {
            EXPECT_EQ(Read(c.bytes).Version, "1.0.0");
            continue;
        }
        EXPECT_EQ(ErrorOf(c.bytes), c.message);
    }
    EXPECT_EQ(Read(valid).Package->Server->Launch, "G\xC3\xA9n\xC3\xA9ral.js");
}

TEST(AppManifestJsonTest, ADocumentLargerThan16MiBIsRefused) {
    const std::string head = R"({"version":"1.0.0","note":")";
    const std::size_t limit = AppManifestJsonSerializerContext::MaxDocumentSize;
    EXPECT_EQ(limit, 16u << 20);
    std::string document = head + std::string(limit - head.size() - 2, 'x') + "\"}";
    EXPECT_EQ(Read(document).Version, "1.0.0");
    document.insert(head.size(), "x");
    EXPECT_EQ(ErrorOf(document), "vorn-manifest.json is larger than 16 MiB");
}

TEST(AppManifestJsonTest, CommentsAndTrailingCommasOnlyInSettingsMode) {
    const std::string json = ManifestFixture("comments-and-trailing-commas.json");
    // The fixture starts with a comment, so it is refused at the first byte, before any member is
    // entered, and the path is still the root.
    EXPECT_THAT(ErrorOf(json), HasSubstr("Comments are not allowed (path $, line 1, byte 1)"));
    // The same text as a settings file reads.
    const auto tree =
        kelvane::json::JsonValue::Parse(json, {.AllowComments = true, .AllowTrailingCommas = true});
    EXPECT_EQ(tree.Find("package")->Find("server")->Find("deploy")->Elements.size(), 1u);
    // Without its comments, the manifest still refuses the trailing commas.
    EXPECT_THAT(ErrorOf(R"({"package":{"server":{"deploy":["server/lib"]},}})"),
                HasSubstr("A trailing comma before '}' is not allowed"));
}

TEST(AppManifestJsonTest, NestingUpTo64) {
    const auto nested = [](int depth) {  // an unknown key whose value holds the rest of the depth
        // The object is the first level and the arrays add depth - 1, so nested(64) holds 63
        // arrays and reaches exactly 64 levels.
        return "{\"x\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    EXPECT_NO_THROW(Read(nested(64)));
    // One level more fails even though the manifest has no use for the value, so the limit also
    // covers content under unknown keys.
    EXPECT_THAT(ErrorOf(nested(65)), HasSubstr("The nesting depth exceeds the maximum of 64"));
}

TEST(AppManifestJsonTest, EscapesWrittenTexts) {
    AppManifest manifest;
    manifest.Version = "\"&'+<>`\\\t\x01";
    manifest.Id = "\xC3\xA9\xF0\x9F\x98\x80";
    // Package and Server can be dereferenced without a check because a default manifest contains
    // both.
    manifest.Package->Server->Launch = "a<b";
    const std::string text = Context().Serialize(manifest);
    // Substring checks keep this test independent of the order of the members and of the other
    // fields written.
    EXPECT_THAT(text, HasSubstr(R"("version":"\u0022\u0026\u0027\u002B\u003C\u003E\u0060\\\t\u0001")"));
    EXPECT_THAT(text, HasSubstr(R"("id":"\u00E9\uD83D\uDE00")"));
    EXPECT_THAT(text, HasSubstr(R"("launch":"a\u003Cb")"));
}

}  // namespace
