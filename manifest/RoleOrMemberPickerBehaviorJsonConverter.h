#pragma once

#include "app_services/services/app_enums.pb.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"

namespace kelvane::manifest {

// The manifest texts of a role-or-member picker's behaviour: "userSingle", "userMulti",
// "roleSingle", "roleMulti" and "roleMultiAndUserMulti" for 1 to 5. Unspecified (0) has no text.
class RoleOrMemberPickerBehaviorJsonConverter {
  public:
    // Reads the current token: a string naming a behaviour exactly. Another string, or null,
    // raises JsonException "Unknown RoleOrMemberPickerBehavior value: " and the text, with no
    // location; any other token raises the reader's conversion error.
    vorn::app::RoleOrMemberPickerBehavior Read(const json::JsonReader& reader) const;

    // Writes the text of 1 to 5; any other value raises JsonException
    // "Unknown RoleOrMemberPickerBehavior enum: " and the value's member name or number.
    void Write(json::JsonWriter& writer, vorn::app::RoleOrMemberPickerBehavior value) const;
};

}  // namespace kelvane::manifest
