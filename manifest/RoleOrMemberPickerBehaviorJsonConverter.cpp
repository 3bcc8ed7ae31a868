/*
 * Translates between the JSON text and the enum value of a picker behaviour through one table,
 * kEntries, which Read scans by text and Write scans by value, so each pair is stated in a single
 * place. Texts must match exactly, letter case included. Both directions throw when no row
 * matches, so a new enum member needs a row here before it can be read or written.
 */
#include "manifest/RoleOrMemberPickerBehaviorJsonConverter.h"

#include <array>
#include <string_view>

#include "entities/AppEnums.h"
#include "platform/json/JsonException.h"

namespace kelvane::manifest {

namespace {

struct Entry {
    std::string_view Text;
    vorn::app::RoleOrMemberPickerBehavior Value;
};

constexpr std::array kEntries{
    Entry{"userSingle", vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_USER},
    Entry{"userMulti", vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_USERS},
    Entry{"roleSingle", vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLE},
    Entry{"roleMulti", vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLES},
    Entry{"roleMultiAndUserMulti", vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLES_AND_USERS},
};

}  // namespace

vorn::app::RoleOrMemberPickerBehavior RoleOrMemberPickerBehaviorJsonConverter::Read(
    const json::JsonReader& reader) const {
    std::string text;
    if (reader.TokenType() != json::JsonTokenType::Null) {
        if (reader.TokenType() != json::JsonTokenType::String) reader.ThrowUnexpected("a string");
        text = reader.GetString();
    }
    for (const Entry& entry : kEntries) {
        // A match also needs a String token, so a null never returns from this loop; it ends in
        // the throw below, with nothing after the colon.
        if (entry.Text == text && reader.TokenType() == json::JsonTokenType::String) return entry.Value;
    }
    throw json::JsonException("Unknown RoleOrMemberPickerBehavior value: " + text);
}

void RoleOrMemberPickerBehaviorJsonConverter::Write(json::JsonWriter& writer,
                                                    vorn::app::RoleOrMemberPickerBehavior value) const {
    for (const Entry& entry : kEntries) {
        if (entry.Value == value) {
            writer.WriteStringValue(entry.Text);
            return;
        }
    }
    throw json::JsonException("Unknown RoleOrMemberPickerBehavior enum: " + entities::ShortName(value));
}

}  // namespace kelvane::manifest
