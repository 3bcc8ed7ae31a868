#pragma once

// Records as field-mask paths the flags in which one permission set differs from another.

#include <optional>
#include <string_view>

#include <google/protobuf/field_mask.pb.h>

#include "webapi/permission.pb.h"

namespace kelvane::entities {

// Appends startingPath + field name to mask for every flag that differs between self and other,
// in the fixed order of each set. Paths already in the mask stay; nothing is deduplicated.
void MergeFieldMask(const vorn::ChannelPermission& self, const vorn::ChannelPermission& other,
                    google::protobuf::FieldMask& mask,
                    std::optional<std::string_view> startingPath = std::nullopt);
// Absent, false and true are three different states of an overlay flag.
void MergeFieldMask(const vorn::ChannelOverlayPermission& self, const vorn::ChannelOverlayPermission& other,
                    google::protobuf::FieldMask& mask,
                    std::optional<std::string_view> startingPath = std::nullopt);
void MergeFieldMask(const vorn::CommunityPermission& self, const vorn::CommunityPermission& other,
                    google::protobuf::FieldMask& mask,
                    std::optional<std::string_view> startingPath = std::nullopt);

}  // namespace kelvane::entities
