/*
 * Checks the app enums from two sides: the short names that ShortName gives for C++ values, and
 * the protobuf descriptors of the schema file they come from. The gaps in the numbering link the
 * two tests, since a number without a name is printed as a number.
 */
#include <string>

#include <gtest/gtest.h>

#include "entities/AppEnums.h"

namespace kelvane::entities {
namespace {

TEST(AppEnums, ShortNamesDropThePrefix) {
    struct Case {
        std::string actual;
        const char* expected;
    };
    // A value the schema does not define comes back as its decimal number, so 2 gives "2" and -1
    // gives "-1".
    const Case cases[] = {
        {ShortName(AppStatus::Published), "Published"},
        {ShortName(AppStatus::Blocked), "Blocked"},
        {ShortName(DeveloperStatus::Blocked), "Blocked"},
        {ShortName(DeveloperStatus::NotRegistered), "NotRegistered"},
        {ShortName(AppVersionStatus::UnderReview), "UnderReview"},
        {ShortName(AppDeploymentStatus::Suspended), "Suspended"},
        {ShortName(AppType::Bot), "Bot"},
        {ShortName(AppCategory::Gaming), "Gaming"},
        {ShortName(RoleOrMemberPickerBehavior::RolesAndUsers), "RolesAndUsers"},
        {ShortName(RoleOrMemberPickerBehavior::Unspecified), "Unspecified"},
        {ShortName(static_cast<vorn::app::AppStatus>(2)), "2"},
        {ShortName(static_cast<vorn::app::RoleOrMemberPickerBehavior>(-1)), "-1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(AppEnums, SchemaOrderNumbersAndZeroValues) {
    const auto* file = vorn::app::AppStatus_descriptor()->file();
    EXPECT_EQ(file->name(), "app_services/services/app_enums.proto");
    EXPECT_EQ(file->package(), "vorn.app");
    EXPECT_EQ(file->dependency_count(), 0);
    EXPECT_EQ(file->message_type_count(), 0);
    const char* order[] = {"AppStatus",   "AppVersionStatus", "AppDeploymentStatus",       "AppType",
                           "AppCategory", "DeveloperStatus",  "RoleOrMemberPickerBehavior"};
    // Stops the test on a wrong count, because enum_type(i) below needs a valid index.
    ASSERT_EQ(file->enum_type_count(), 7);
    for (int i = 0; i < 7; ++i) {
        const auto* e = file->enum_type(i);
        // Descriptors list the enums in the order the schema declares them, so moving one there
        // fails this check.
        EXPECT_EQ(e->name(), order[i]);
        EXPECT_EQ(EnumShortName(e, 0), "Unspecified") << e->name();
    }
    // Null means that no value has this number. Giving AppStatus a value 2 would also break the
    // "2" case in the test above.
    EXPECT_EQ(vorn::app::AppStatus_descriptor()->FindValueByNumber(2), nullptr);
    EXPECT_EQ(vorn::app::AppVersionStatus_descriptor()->FindValueByNumber(3), nullptr);
    EXPECT_EQ(static_cast<int>(AppVersionStatus::UnderReview), 4);
}

}  // namespace
}  // namespace kelvane::entities
