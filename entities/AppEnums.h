/*
 * Gives the generated app enumerators two short forms: compile-time constants, grouped in one
 * namespace per enumeration, and text made at run time from the protobuf descriptor. The constants
 * keep the generated type and number, so they can be passed wherever the generated enumerators are
 * accepted. ShortName finds the descriptor from the static type of its argument and leaves the
 * rest to EnumShortName. The two forms are kept up separately: a value added to the schema gets
 * its text by itself, but its constant has to be added here by hand.
 */
#pragma once

// Short names of the app enumerations: the schema name without the enumeration's upper-case
// prefix, in PascalCase (APP_STATUS_PUBLISHED is AppStatus::Published).

#include <string>

#include <google/protobuf/generated_enum_reflection.h>

#include "app_services/services/app_enums.pb.h"

namespace kelvane::entities {

namespace AppStatus {
// Within kelvane::entities the bare name AppStatus means this namespace, not the generated
// enumeration, so the type has to be written with its vorn::app qualification. The same holds for
// the namespaces below.
inline constexpr vorn::app::AppStatus Unspecified = vorn::app::APP_STATUS_UNSPECIFIED;
inline constexpr vorn::app::AppStatus Unpublished = vorn::app::APP_STATUS_UNPUBLISHED;
inline constexpr vorn::app::AppStatus Published = vorn::app::APP_STATUS_PUBLISHED;
inline constexpr vorn::app::AppStatus Blocked = vorn::app::APP_STATUS_BLOCKED;
}  // namespace AppStatus

namespace AppVersionStatus {
inline constexpr vorn::app::AppVersionStatus Unspecified = vorn::app::APP_VERSION_STATUS_UNSPECIFIED;
inline constexpr vorn::app::AppVersionStatus Unreleased = vorn::app::APP_VERSION_STATUS_UNRELEASED;
inline constexpr vorn::app::AppVersionStatus UnderReview = vorn::app::APP_VERSION_STATUS_UNDER_REVIEW;
inline constexpr vorn::app::AppVersionStatus Approved = vorn::app::APP_VERSION_STATUS_APPROVED;
inline constexpr vorn::app::AppVersionStatus Released = vorn::app::APP_VERSION_STATUS_RELEASED;
inline constexpr vorn::app::AppVersionStatus Deprecated = vorn::app::APP_VERSION_STATUS_DEPRECATED;
inline constexpr vorn::app::AppVersionStatus Rejected = vorn::app::APP_VERSION_STATUS_REJECTED;
}  // namespace AppVersionStatus

namespace AppDeploymentStatus {
inline constexpr vorn::app::AppDeploymentStatus Unspecified = vorn::app::APP_DEPLOYMENT_STATUS_UNSPECIFIED;
inline constexpr vorn::app::AppDeploymentStatus Running = vorn::app::APP_DEPLOYMENT_STATUS_RUNNING;
inline constexpr vorn::app::AppDeploymentStatus Stopped = vorn::app::APP_DEPLOYMENT_STATUS_STOPPED;
inline constexpr vorn::app::AppDeploymentStatus Starting = vorn::app::APP_DEPLOYMENT_STATUS_STARTING;
inline constexpr vorn::app::AppDeploymentStatus Stopping = vorn::app::APP_DEPLOYMENT_STATUS_STOPPING;
inline constexpr vorn::app::AppDeploymentStatus Suspended = vorn::app::APP_DEPLOYMENT_STATUS_SUSPENDED;
}  // namespace AppDeploymentStatus

namespace AppType {
inline constexpr vorn::app::AppType Unspecified = vorn::app::APP_TYPE_UNSPECIFIED;
inline constexpr vorn::app::AppType Bot = vorn::app::APP_TYPE_BOT;
// Only the leading APP_TYPE_ is cut off, so the APP after it survives and ShortName gives "App".
inline constexpr vorn::app::AppType App = vorn::app::APP_TYPE_APP;
}  // namespace AppType

namespace AppCategory {
inline constexpr vorn::app::AppCategory Unspecified = vorn::app::APP_CATEGORY_UNSPECIFIED;
inline constexpr vorn::app::AppCategory Social = vorn::app::APP_CATEGORY_SOCIAL;
inline constexpr vorn::app::AppCategory Gaming = vorn::app::APP_CATEGORY_GAMING;
}  // namespace AppCategory

namespace DeveloperStatus {
inline constexpr vorn::app::DeveloperStatus Unspecified = vorn::app::DEVELOPER_STATUS_UNSPECIFIED;
inline constexpr vorn::app::DeveloperStatus Complete = vorn::app::DEVELOPER_STATUS_COMPLETE;
inline constexpr vorn::app::DeveloperStatus NotRegistered = vorn::app::DEVELOPER_STATUS_NOT_REGISTERED;
// AppStatus has a Blocked too. The types keep the constants apart, but ShortName gives "Blocked"
// for both, so the text alone does not tell which enumeration it came from.
inline constexpr vorn::app::DeveloperStatus Blocked = vorn::app::DEVELOPER_STATUS_BLOCKED;
}  // namespace DeveloperStatus

namespace RoleOrMemberPickerBehavior {
inline constexpr vorn::app::RoleOrMemberPickerBehavior Unspecified =
    vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_UNSPECIFIED;
inline constexpr vorn::app::RoleOrMemberPickerBehavior User = vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_USER;
inline constexpr vorn::app::RoleOrMemberPickerBehavior Users =
    vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_USERS;
inline constexpr vorn::app::RoleOrMemberPickerBehavior Role = vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLE;
inline constexpr vorn::app::RoleOrMemberPickerBehavior Roles =
    vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLES;
// ShortName drops ROLE_OR_MEMBER_PICKER_BEHAVIOR_ and is left with ROLES_AND_USERS, where each
// underscore starts a new capital: "RolesAndUsers", the same spelling as the constant.
inline constexpr vorn::app::RoleOrMemberPickerBehavior RolesAndUsers =
    vorn::app::ROLE_OR_MEMBER_PICKER_BEHAVIOR_ROLES_AND_USERS;
}  // namespace RoleOrMemberPickerBehavior

// The short name of a value of the enumeration described by `type`; the decimal digits for a
// number that names no value.
std::string EnumShortName(const google::protobuf::EnumDescriptor* type, int number);

// E has to be a protobuf-generated enumeration, since GetEnumDescriptor is specialised for those
// alone.
template <class E>
std::string ShortName(E value) {
    // The cast keeps a number that has no enumerator as it is, so it reaches the digits fallback
    // of EnumShortName.
    return EnumShortName(google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value));
}

}  // namespace kelvane::entities
