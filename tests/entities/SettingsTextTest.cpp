/*
 * Checks the setters for texts in the settings messages, above all what they do with an absent
 * text. Required texts refuse it with an ArgumentMissingError and keep what they held, while the
 * description is cleared by it. The required setters share one table: On turns a setter and its
 * getter into a function from input to resulting text, and one test runs the same inputs through
 * each entry.
 */
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/MessageOps.h"
#include "entities/SettingsText.h"

namespace kelvane::entities {
namespace {

using vorn::app::GlobalSetting;
using vorn::app::GlobalSettingButton;
using vorn::app::GlobalSettingGroup;
using vorn::app::GlobalSettingSelectOption;

struct SetterCase {
    const char* name;
    // Sets the field of a message that already holds "old" and returns the field's text.
    std::function<std::string(OptionalText)> set;
};

// Wraps a setter/getter pair of message M into a case body.
template <class M, class Setter, class Getter>
std::function<std::string(OptionalText)> On(Setter setter, Getter getter) {
    // Captures by copy, because the returned function outlives the parameters of On.
    return [=](OptionalText v) {
        M m;
        // Starts from a known text, so that a refused call can be told from one that cleared the
        // field first.
        setter(m, "old");
        try {
            setter(m, v);
        } catch (...) {
            // Checked here because the message is gone once the error leaves. The rethrow keeps
            // the error's type for the catch in the test.
            EXPECT_EQ(getter(m), "old");
            throw;
        }
        return getter(m);
    };
}

// The setters are overloaded by message type, so each is wrapped in a lambda whose parameter type
// picks the overload; a bare name such as SetKey could not be deduced by On.
std::vector<SetterCase> RequiredSetters() {
    return {
        {"group key", On<GlobalSettingGroup>([](GlobalSettingGroup& m, OptionalText v) { SetKey(m, v); },
                                             [](const GlobalSettingGroup& m) { return m.key(); })},
        {"group title", On<GlobalSettingGroup>([](GlobalSettingGroup& m, OptionalText v) { SetTitle(m, v); },
                                               [](const GlobalSettingGroup& m) { return m.title(); })},
        {"setting key", On<GlobalSetting>([](GlobalSetting& m, OptionalText v) { SetKey(m, v); },
                                          [](const GlobalSetting& m) { return m.key(); })},
        {"setting title", On<GlobalSetting>([](GlobalSetting& m, OptionalText v) { SetTitle(m, v); },
                                            [](const GlobalSetting& m) { return m.title(); })},
        {"setting confirmation",
         On<GlobalSetting>([](GlobalSetting& m, OptionalText v) { SetConfirmation(m, v); },
                           [](const GlobalSetting& m) { return m.confirmation(); })},
        {"option key",
         On<GlobalSettingSelectOption>([](GlobalSettingSelectOption& m, OptionalText v) { SetKey(m, v); },
                                       [](const GlobalSettingSelectOption& m) { return m.key(); })},
        {"option value",
         On<GlobalSettingSelectOption>([](GlobalSettingSelectOption& m, OptionalText v) { SetValue(m, v); },
                                       [](const GlobalSettingSelectOption& m) { return m.value(); })},
        {"button title",
         On<GlobalSettingButton>([](GlobalSettingButton& m, OptionalText v) { SetTitle(m, v); },
                                 [](const GlobalSettingButton& m) { return m.title(); })},
    };
}

TEST(SettingsText, RequiredTextsRefuseAbsenceAndKeepTheOldText) {
    for (const SetterCase& c : RequiredSetters()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.set("new"), "new");
        // An empty text is a value like any other and replaces the old one; only absence is
        // refused.
        EXPECT_EQ(c.set(std::string()), "");
        EXPECT_EQ(c.set(std::optional<std::string>("opt")), "opt");
        // The three ways to say "absent" that OptionalText accepts here: nullopt, a null C string
        // and an empty optional. Each must lead to the same error.
        for (OptionalText absent :
             {OptionalText(std::nullopt), OptionalText(static_cast<const char*>(nullptr)),
              OptionalText(std::optional<std::string>())}) {
            try {
                c.set(absent);
                // Reached only if the setter took the absent text; without it such a setter would
                // pass unnoticed.
                ADD_FAILURE() << "no error";
            } catch (const core::ArgumentMissingError& e) {
                EXPECT_STREQ(e.what(), "Value cannot be null. (Parameter 'value')");
            }
        }
    }
}

TEST(SettingsText, DescriptionTellsEmptyFromAbsent) {
    GlobalSetting s;
    SetDescription(s, "");
    EXPECT_TRUE(s.has_description());
    // The field is written even though its text is empty: 0x1a is field 3 with a length-delimited
    // value (3 * 8 + 2 = 26), and the zero is its length. The explicit size 2 is needed because a
    // plain C string would end at the zero byte.
    EXPECT_EQ(s.SerializeAsString(), std::string("\x1a\x00", 2));
    SetDescription(s, "d");
    EXPECT_EQ(s.description().value(), "d");
    SetDescription(s, std::nullopt);
    EXPECT_FALSE(s.has_description());
    // Clearing leaves no trace: the message equals one that was never touched.
    EXPECT_TRUE(core::MessageEquals(s, GlobalSetting{}));
}

}  // namespace
}  // namespace kelvane::entities
