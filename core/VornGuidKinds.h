#pragma once

// The typed identifiers, one per kind of VornGuidKinds.def. Each holds a VornGuid value and has
// every operation of VornGuid; the kinds that mint have New(). Tags lists the kind tags the kind
// admits; a minting kind mints with its one tag.

#include "core/VornGuid.h"
#include "core/VornGuidType.h"

#include <array>
#include <string_view>

namespace kelvane::core {

#define VORN_GUID_KIND(GuidType, UuidMessage, Mints, ...)                          \
    class GuidType final : public VornGuidBase<GuidType> {                         \
      public:                                                                      \
        using VornGuidBase::VornGuidBase;                                          \
        static constexpr bool CanMint = Mints;                                     \
        static constexpr std::string_view Name = #GuidType;                        \
        static constexpr auto Tags = std::array{__VA_ARGS__};                      \
        static_assert(!CanMint || Tags.size() == 1, "a minting kind has one tag"); \
    };
#include "core/VornGuidKinds.def"

}  // namespace kelvane::core

#define VORN_GUID_KIND(GuidType, UuidMessage, Mints, ...) \
    template <>                                           \
    struct std::hash<kelvane::core::GuidType> : kelvane::core::VornGuidHash<kelvane::core::GuidType> {};
#include "core/VornGuidKinds.def"
