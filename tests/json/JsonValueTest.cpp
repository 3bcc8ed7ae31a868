/*
 * Parses short documents into trees of JsonValue nodes and checks what the nodes report: kind,
 * source text, members or elements, and location. One test allows comments and trailing commas and
 * walks the tree by key; the other passes no options and expects the same leniencies to throw
 * JsonException.
 */
#include "platform/json/JsonValue.h"

#include <gtest/gtest.h>

using kelvane::json::JsonException;
using kelvane::json::JsonReaderOptions;
using kelvane::json::JsonValue;

namespace {

TEST(JsonValueTest, ReadsASettingsFileTree) {
    const auto tree = JsonValue::Parse(R"(
// layered settings
{
  "Logging": { "LogLevel": { "Default": "Information", }, },
  "Resilience": { "Default": { "Retries": 3, "Ratio": 0.5, "On": true } },
  "List": [ "a", null, 2 ],
  "Logging": "again",
})",
                                       {.AllowComments = true, .AllowTrailingCommas = true});
    ASSERT_TRUE(tree.IsObject());
    ASSERT_EQ(tree.Members.size(), 4u);
    EXPECT_EQ(tree.Members[0].Key, "Logging");
    EXPECT_EQ(tree.Members[3].Key, "Logging");       // repeated keys are kept, in order
    EXPECT_EQ(tree.Find("Logging")->Text, "again");  // Find gives the last
    EXPECT_EQ(tree.Find("Missing"), nullptr);

    const JsonValue* defaults = tree.Find("Resilience")->Find("Default");
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->Find("Retries")->ValueKind, JsonValue::Kind::Number);
    // Numbers keep the text they had in the source, so they are compared as strings here.
    EXPECT_EQ(defaults->Find("Ratio")->Text, "0.5");
    EXPECT_TRUE(defaults->Find("On")->GetBoolean());
    EXPECT_EQ(defaults->Find("On")->Location.Path, "$.Resilience.Default.On");
    EXPECT_EQ(defaults->Find("On")->Location.LineNumber, 5u);

    const JsonValue* list = tree.Find("List");
    ASSERT_TRUE(list->IsArray());
    ASSERT_EQ(list->Elements.size(), 3u);
    EXPECT_TRUE(list->Elements[0].IsString());
    EXPECT_TRUE(list->Elements[1].IsNull());
    EXPECT_EQ(list->Elements[2].Text, "2");
    EXPECT_EQ(list->Elements[2].Location.Path, "$.List[2]");
}

TEST(JsonValueTest, StrictByDefaultAndWholeDocument) {
    // A trailing comma, a comment, a second root value, an empty document and an unclosed array,
    // in that order.
    for (const char* json : {"{\"a\":1,}", "{} // c", "{} []", "", "[1"}) {
        EXPECT_THROW(JsonValue::Parse(json), JsonException) << json;
    }
    EXPECT_TRUE(JsonValue::Parse("null").IsNull());
}

}  // namespace
