/*
 * Compares two permission messages of the same type flag by flag and appends the name of each
 * differing flag to a field mask. Each public overload pairs its message type with a name table,
 * has Resolve turn the names into field descriptors, and passes them to Merge, which asks Differs
 * about each one. Only fields named in a table are compared, so a flag added to a message goes
 * unnoticed until its name is added here.
 */
#include "entities/PermissionFieldMask.h"

#include <array>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/wrappers.pb.h>

namespace kelvane::entities {

namespace pb = google::protobuf;

namespace {

// The order of the entries is the order of the paths in the mask. Both channel message types use
// this table, so each name must exist in both. The array size has to follow the list: with too few
// names the tail is filled with empty ones, which resolve to no field.
constexpr std::array<std::string_view, 21> kChannelOrder = {
    "channel_app_kick",
    "channel_create_file",
    "channel_create_message",
    "channel_create_message_attachment",
    "channel_create_message_mention",
    "channel_create_message_reaction",
    "channel_make_message_public",
    "channel_full_control",
    "channel_manage_files",
    "channel_delete_message_other",
    "channel_manage_pinned_messages",
    "channel_move_user_other",
    "channel_use_external_emoji",
    "channel_video_stream_media",
    "channel_view",
    "channel_view_file",
    "channel_view_message_history",
    "channel_voice_deafen_other",
    "channel_voice_kick",
    "channel_voice_mute_other",
    "channel_voice_talk",
};

constexpr std::array<std::string_view, 14> kCommunityOrder = {
    "community_change_my_nickname",
    "community_change_other_nickname",
    "community_manage_apps",
    "community_create_ban",
    "community_create_channel_group",
    "community_create_invite",
    "community_kick",
    "community_manage_audit_log",
    "community_manage_bans",
    "community_manage_community",
    "community_manage_emojis",
    "community_manage_invites",
    "community_manage_roles",
    "community_full_control",
};

// The field descriptors of one set in its mask order, resolved once.
template <std::size_t N>
std::vector<const pb::FieldDescriptor*> Resolve(const pb::Descriptor* d,
                                                const std::array<std::string_view, N>& names) {
    std::vector<const pb::FieldDescriptor*> out;
    out.reserve(N);
    // FindFieldByName returns null for a name the message does not have, and Differs dereferences
    // every entry, so the table must match the schema exactly.
    for (std::string_view name : names) out.push_back(d->FindFieldByName(std::string(name)));
    return out;
}

// A plain flag compares its truth value; a wrapped flag its presence and then its value.
bool Differs(const pb::Message& a, const pb::Message& b, const pb::FieldDescriptor* f) {
    // The reflection of a also reads b, which requires both messages to be of the same type.
    const pb::Reflection* r = a.GetReflection();
    if (f->cpp_type() == pb::FieldDescriptor::CPPTYPE_BOOL) return r->GetBool(a, f) != r->GetBool(b, f);
    const bool ha = r->HasField(a, f);
    // Absent against false ends here as a difference, although both would read as false in the
    // value comparison below.
    if (ha != r->HasField(b, f)) return true;
    if (!ha) return false;
    // The casts require every field in the tables that is not a plain bool to be a BoolValue
    // message.
    return static_cast<const pb::BoolValue&>(r->GetMessage(a, f)).value() !=
           static_cast<const pb::BoolValue&>(r->GetMessage(b, f)).value();
}

void Merge(const pb::Message& self, const pb::Message& other,
           const std::vector<const pb::FieldDescriptor*>& order, pb::FieldMask& mask,
           std::optional<std::string_view> startingPath) {
    // No separator is added, so a nested path must bring its own dot: "permission." and
    // channel_view give "permission.channel_view".
    const std::string_view prefix = startingPath.value_or(std::string_view{});
    for (const pb::FieldDescriptor* f : order) {
        if (!Differs(self, other, f)) continue;
        std::string path(prefix);
        path += f->name();
        mask.add_paths(std::move(path));
    }
}

}  // namespace

void MergeFieldMask(const vorn::ChannelPermission& self, const vorn::ChannelPermission& other,
                    pb::FieldMask& mask, std::optional<std::string_view> startingPath) {
    // Resolved on the first call and reused later; the descriptors belong to protobuf and are not
    // freed here.
    static const auto order = Resolve(vorn::ChannelPermission::descriptor(), kChannelOrder);
    Merge(self, other, order, mask, startingPath);
}

void MergeFieldMask(const vorn::ChannelOverlayPermission& self, const vorn::ChannelOverlayPermission& other,
                    pb::FieldMask& mask, std::optional<std::string_view> startingPath) {
    // The names are shared but the descriptors cannot be: a field descriptor works only with the
    // message type it came from.
    static const auto order = Resolve(vorn::ChannelOverlayPermission::descriptor(), kChannelOrder);
    Merge(self, other, order, mask, startingPath);
}

void MergeFieldMask(const vorn::CommunityPermission& self, const vorn::CommunityPermission& other,
                    pb::FieldMask& mask, std::optional<std::string_view> startingPath) {
    static const auto order = Resolve(vorn::CommunityPermission::descriptor(), kCommunityOrder);
    Merge(self, other, order, mask, startingPath);
}

}  // namespace kelvane::entities
