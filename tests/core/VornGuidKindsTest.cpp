/*
 * Checks at compile time that identifier kinds stay separate types, and at run time that text
 * moves freely between them. Parsing keeps the 128 bits as they are, so a value keeps the tag of
 * the kind that minted it, whichever type holds it.
 */
#include "core/VornGuidKinds.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <concepts>
#include <map>

namespace kelvane::core {
namespace {

// Kinds are types: values of two kinds, or of a kind and the untyped identifier, neither compare
// nor convert into each other.
static_assert(!std::equality_comparable_with<ChannelGuid, ChannelGroupGuid>);
static_assert(!std::equality_comparable_with<AppGuid, VornGuid>);
static_assert(!std::three_way_comparable_with<AppGuid, UserGuid>);
static_assert(!std::is_convertible_v<AppGuid, VornGuid> && !std::is_convertible_v<VornGuid, AppGuid>);
static_assert(std::totally_ordered<RoleOrMemberGuid>);
// Sixteen bytes leave room for the two 64-bit halves only; the kind lives in the type and in the
// tag bits.
static_assert(sizeof(AppGuid) == 16 && std::is_trivially_copyable_v<AppGuid>);

TEST(TypedVornGuid, TakesAnyKindTagFromText) {
    const ChannelGuid channel = ChannelGuid::New();
    const AppGuid app = VornGuid::Parse<AppGuid>(channel.ToString());
    // 4 is the channel tag, not the tag that AppGuid::New writes.
    EXPECT_EQ(app.KindTag(), 4);
    EXPECT_EQ(app.GetValue(), channel.GetValue());
    EXPECT_EQ(app.ToString(), channel.ToString());
    EXPECT_EQ(app.GetHashCode(), channel.GetHashCode());

    UserGuid user;
    ASSERT_TRUE(UserGuid::TryParse(PersonGuid::New().ToString(""), user));
    EXPECT_EQ(user.KindTag(), 1);
}

TEST(TypedVornGuid, FormatsAndOrdersLikeVornGuid) {
    const CommunityRoleGuid role(0x0123456789abcdefULL, 0xfedcba9876543210ULL);
    EXPECT_EQ(fmt::format("role {}", role), "role 01234567-89ab-cdef-fedc-ba9876543210");
    EXPECT_EQ(fmt::format("{:x}", role), "ASNFZ4mrze_-3LqYdlQyEA");
    EXPECT_EQ(role.ToString(""), "ASNFZ4mrze_-3LqYdlQyEA");

    // The key with the top bit set is listed first but must sort last; a signed comparison would
    // put it first.
    std::map<CommunityRoleGuid, int> byId{{CommunityRoleGuid(0x8000000000000000ULL, 0), 2},
                                          {CommunityRoleGuid(1, 0), 1}};
    EXPECT_EQ(byId.begin()->second, 1);
}

}  // namespace
}  // namespace kelvane::core
