#pragma once

// Hand-written operations of the identifier messages (vorn::AppUuid, vorn::UserUuid, ...): validity
// by kind tag, absent-aware equality and ordering, the stable hash, and conversions to and from
// the typed identifiers. An absent message is a null pointer. Everything is generated from the
// kind table, so every message has the same operations with its own typed identifier and tags.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/GuidRecord.h"
#include "core/MessageOps.h"
#include "core/VornGuid.h"
#include "core/VornGuidKinds.h"
#include "core/VornGuidType.h"
#include "core/vorn_uuids.pb.h"

namespace kelvane::core {

// Identifier message -> its typed identifier and the kind tags it admits.
template <class M>
struct VornUuidTraits;
// Typed identifier -> its identifier message.
template <class G>
struct VornGuidMessageOf;

#define VORN_GUID_KIND(Guid, Uuid, Mints, ...)                \
    template <>                                               \
    struct VornUuidTraits<vorn::Uuid> {                       \
        using GuidType = Guid;                                \
        static constexpr auto Tags = std::array{__VA_ARGS__}; \
    };                                                        \
    template <>                                               \
    struct VornGuidMessageOf<Guid> {                          \
        using Type = vorn::Uuid;                              \
    };
#define VORN_GUID_ROOT(Guid, Uuid, Mints, ...) VORN_GUID_KIND(Guid, Uuid, Mints, __VA_ARGS__)
#include "core/VornGuidKinds.def"

template <class M>
concept VornUuidMessage = requires {
    typename VornUuidTraits<M>::GuidType;
};

template <class G>
concept HasVornUuidMessage = requires {
    typename VornGuidMessageOf<G>::Type;
};

template <VornUuidMessage M>
constexpr VornGuidValue ValueOf(const M& message) noexcept {
    return {message.high64(), message.low64()};
}

// True when the kind tag (the lowest byte of high64) is one the message admits.
template <VornUuidMessage M>
bool HasValue(const M& message) noexcept {
    const auto tag = static_cast<VornGuidType>(static_cast<std::uint8_t>(message.high64()));
    const auto& tags = VornUuidTraits<M>::Tags;
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// The empty value, the all-ones value, or a value of an admitted kind.
template <VornUuidMessage M>
bool IsValid(const M& message) noexcept {
    if (message.high64() == 0 && message.low64() == 0) return true;
    if (message.high64() == ~0ull && message.low64() == ~0ull) return true;
    return HasValue(message);
}

// The low 32 bits of low64 as a signed number; high64 and unknown fields play no part.
template <VornUuidMessage M>
std::int32_t GetStableHashCode(const M& message) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(message.low64()));
}

// -1, 0 or 1 by the unsigned halves; an absent other ranks below. Unknown fields play no part.
template <VornUuidMessage M>
int CompareTo(const M& self, const M* other) noexcept {
    if (other == nullptr) return 1;
    return VornGuidInternals::CompareValues(ValueOf(self), ValueOf(*other));
}

// Value equality that counts unknown fields; two absent messages are equal.
template <VornUuidMessage M>
bool Equals(const M* a, const M* b) {
    return MessageEquals(a, b);
}

// Ordering with absent operands: absent ranks below every present message, two absent are equal.
template <VornUuidMessage M>
int CompareAbsent(const M* a, const M* b) noexcept {
    if (a == nullptr) return b == nullptr ? 0 : -1;
    return CompareTo(*a, b);
}
template <VornUuidMessage M>
bool Less(const M* a, const M* b) noexcept {
    return CompareAbsent(a, b) < 0;
}
template <VornUuidMessage M>
bool Greater(const M* a, const M* b) noexcept {
    return CompareAbsent(a, b) > 0;
}
template <VornUuidMessage M>
bool LessOrEqual(const M* a, const M* b) noexcept {
    return CompareAbsent(a, b) <= 0;
}
template <VornUuidMessage M>
bool GreaterOrEqual(const M* a, const M* b) noexcept {
    return CompareAbsent(a, b) >= 0;
}

// The GUID record of any identifier message.
template <VornUuidMessage M>
GuidRecord ToGuid(const M& message) noexcept {
    return VornGuidInternals::ConvertToGuid(ValueOf(message));
}

// The message's canonical 36-character text.
template <VornUuidMessage M>
std::string ToText(const M& message) {
    return VornGuidInternals::ToCanonicalText(ValueOf(message));
}

// Conversions to the typed identifier and to VornGuid; the kind tag is not checked.
template <VornUuidMessage M>
typename VornUuidTraits<M>::GuidType ToTypedGuid(const M& message) noexcept {
    return typename VornUuidTraits<M>::GuidType(ValueOf(message));
}
template <VornUuidMessage M>
std::optional<typename VornUuidTraits<M>::GuidType> ToTypedGuid(const M* message) noexcept {
    if (message == nullptr) return std::nullopt;
    return ToTypedGuid(*message);
}
template <VornUuidMessage M>
VornGuid ToVornGuid(const M& message) noexcept {
    return VornGuid(ValueOf(message));
}
template <VornUuidMessage M>
std::optional<VornGuid> ToVornGuid(const M* message) noexcept {
    if (message == nullptr) return std::nullopt;
    return ToVornGuid(*message);
}

// A new message with the two halves and no unknown fields.
template <VornUuidMessage M>
M Create(VornGuidValue value) {
    M message;
    message.set_high64(value.High64);
    message.set_low64(value.Low64);
    return message;
}

// Typed identifier -> its own identifier message (AppGuid -> AppUuid).
template <HasVornUuidMessage G>
typename VornGuidMessageOf<G>::Type ToUuid(const G& id) {
    return Create<typename VornGuidMessageOf<G>::Type>(id.GetValue());
}
template <HasVornUuidMessage G>
std::unique_ptr<typename VornGuidMessageOf<G>::Type> ToUuid(const std::optional<G>& id) {
    if (!id.has_value()) return nullptr;
    return std::make_unique<typename VornGuidMessageOf<G>::Type>(ToUuid(*id));
}

// Union identifiers: the fixed list of conversions between a union message and its members.
template <class Union, class From>
inline constexpr bool UnionConvertsFrom = false;
template <class Union, class To>
inline constexpr bool UnionConvertsTo = false;

#define VORN_UUID_UNION_FROM(Union, From) \
    template <>                           \
    inline constexpr bool UnionConvertsFrom<vorn::Union, From> = true;
#define VORN_UUID_UNION_TO(Union, To) \
    template <>                       \
    inline constexpr bool UnionConvertsTo<vorn::Union, To> = true;

VORN_UUID_UNION_FROM(ChannelOrChannelGroupUuid, vorn::ChannelUuid)
VORN_UUID_UNION_FROM(ChannelOrChannelGroupUuid, ChannelGuid)
VORN_UUID_UNION_FROM(ChannelOrChannelGroupUuid, ChannelGroupGuid)
VORN_UUID_UNION_FROM(ChannelOrChannelGroupUuid, vorn::ChannelGroupUuid)
VORN_UUID_UNION_TO(ChannelOrChannelGroupUuid, vorn::ChannelUuid)
VORN_UUID_UNION_TO(ChannelOrChannelGroupUuid, vorn::ChannelGroupUuid)
VORN_UUID_UNION_TO(ChannelOrChannelGroupUuid, ChannelGroupGuid)
VORN_UUID_UNION_TO(ChannelOrChannelGroupUuid, ChannelGuid)
VORN_UUID_UNION_FROM(MessageContainerUuid, ChannelGuid)
VORN_UUID_UNION_TO(MessageContainerUuid, ChannelGuid)
VORN_UUID_UNION_TO(MessageContainerUuid, DirectMessageGuid)
VORN_UUID_UNION_FROM(MessageContainerUuid, DirectMessageGuid)
VORN_UUID_UNION_FROM(MessageContainerUuid, vorn::DirectMessageUuid)
VORN_UUID_UNION_FROM(RoleOrMemberUuid, UserGuid)
VORN_UUID_UNION_FROM(RoleOrMemberUuid, vorn::UserUuid)
VORN_UUID_UNION_FROM(RoleOrMemberUuid, vorn::CommunityRoleUuid)
VORN_UUID_UNION_TO(RoleOrMemberUuid, vorn::CommunityRoleUuid)
VORN_UUID_UNION_TO(RoleOrMemberUuid, vorn::UserUuid)
VORN_UUID_UNION_TO(RoleOrMemberUuid, UserGuid)
VORN_UUID_UNION_TO(RoleOrMemberUuid, CommunityMemberGuid)
VORN_UUID_UNION_TO(RoleOrMemberUuid, CommunityRoleGuid)
VORN_UUID_UNION_FROM(RoleOrMemberUuid, CommunityRoleGuid)

#undef VORN_UUID_UNION_FROM
#undef VORN_UUID_UNION_TO

// Member message -> union message; absent stays absent, unknown fields are not carried over.
template <class Union, VornUuidMessage Member>
requires UnionConvertsFrom<Union, Member> std::unique_ptr<Union> ToUnion(const Member* member) {
    if (member == nullptr) return nullptr;
    return std::make_unique<Union>(Create<Union>(ValueOf(*member)));
}
// Optional member typed identifier -> union message.
template <class Union, IVornGuid Member>
requires UnionConvertsFrom<Union, Member> std::unique_ptr<Union> ToUnion(const std::optional<Member>& id) {
    if (!id.has_value()) return nullptr;
    return std::make_unique<Union>(Create<Union>(id->GetValue()));
}
// Union message -> member message (a null pointer when absent) or optional member typed
// identifier. The kind tag is kept as it was, whatever it names.
template <class To, VornUuidMessage Union>
requires UnionConvertsTo<Union, To>
auto FromUnion(const Union* source) {
    if constexpr (VornUuidMessage<To>) {
        return source == nullptr ? std::unique_ptr<To>() : std::make_unique<To>(Create<To>(ValueOf(*source)));
    } else {
        return source == nullptr ? std::optional<To>() : std::optional<To>(To(ValueOf(*source)));
    }
}

}  // namespace kelvane::core

// Operators of the identifier messages: == counts unknown fields, the order compares the halves.
namespace vorn {

template <kelvane::core::VornUuidMessage M>
bool operator==(const M& a, const M& b) {
    return kelvane::core::MessageEquals(a, b);
}
template <kelvane::core::VornUuidMessage M>
bool operator<(const M& a, const M& b) noexcept {
    return kelvane::core::CompareTo(a, &b) < 0;
}
template <kelvane::core::VornUuidMessage M>
bool operator>(const M& a, const M& b) noexcept {
    return kelvane::core::CompareTo(a, &b) > 0;
}
template <kelvane::core::VornUuidMessage M>
bool operator<=(const M& a, const M& b) noexcept {
    return kelvane::core::CompareTo(a, &b) <= 0;
}
template <kelvane::core::VornUuidMessage M>
bool operator>=(const M& a, const M& b) noexcept {
    return kelvane::core::CompareTo(a, &b) >= 0;
}

}  // namespace vorn
