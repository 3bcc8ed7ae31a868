/*
 * Checks how new identifiers are put together from a time, a kind tag and random bytes. The layout
 * is tested with fixed inputs first, then the conversion of times to milliseconds, and then each
 * declared kind through its own New. The remaining tests cover what follows from the layout:
 * values of one kind and time still differ, later values sort after earlier ones, and local times
 * are converted to UTC before they are stored.
 */
#include "core/VornGuidKinds.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace kelvane::core {
namespace {

using namespace std::chrono;
using VornGuidInternals::Epoch;
using VornGuidInternals::FromVornGuidType;

// The time fills the top 48 bits of the high half; the shift drops the 16 bits below it, which
// hold the version, four random bits and the tag.
std::uint64_t TimeField(VornGuidValue value) {
    return value.High64 >> 16;
}

TEST(VornGuidMint, LaysOutTimeVersionKindVariantAndRandomBits) {
    struct Case {
        std::array<std::uint8_t, 10> random;
        std::uint64_t milliseconds;
        VornGuidType kind;
        VornGuidValue expected;
    };
    const std::array<std::uint8_t, 10> ones{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const std::array<std::uint8_t, 10> counting{0x12, 0x34, 0x57, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    // In the counting row r0 = 0x12 gives its low nibble to 0x82, after the version nibble 8, and
    // the tag 0xfe follows. r2 = 0x57 shifted right by two is 0x15, and the variant bit 0x80 makes
    // it 0x95. The first row shows that zero time, zero random bytes and tag 0 still do not give
    // the empty value.
    const Case cases[] = {
        {{}, 0, VornGuidType::Unknown, {0x0000'0000'0000'8000, 0x8000'0000'0000'0000}},
        // The high nibble of r0 and the two low bits of r2 are dropped; r1 gives way to the tag.
        {ones, 0, VornGuidType::App, {0x0000'0000'0000'8f09, 0xbfff'ffff'ffff'ffff}},
        {counting,
         0x0123'4567'89ab,
         VornGuidType::AppHubServer,
         {0x0123'4567'89ab'82fe, 0x9501'0203'0405'0607}},
        // Only 48 bits of time fit.
        {{}, 0xffff'0000'0000'0001, VornGuidType::Channel, {0x0000'0000'0001'8004, 0x8000'0000'0000'0000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VornGuidInternals::LayOutMinted(c.kind, c.milliseconds, c.random), c.expected);
    }
}

TEST(VornGuidMint, CountsWholeMillisecondsFromTheEpoch) {
    struct Case {
        sys_time<microseconds> time;
        std::uint64_t milliseconds;
    };
    // Fractions of a millisecond are cut off, not rounded, and times before the epoch count as 0
    // instead of wrapping to a huge unsigned number. 2024-06-01 12:00 is 1613 days and 12 hours
    // after the epoch, or 139,406,400 seconds.
    const Case cases[] = {
        {Epoch, 0},
        {Epoch - microseconds{1}, 0},
        {sys_days{year{1999} / 12 / 31}, 0},
        {Epoch + microseconds{900}, 0},
        {Epoch + microseconds{1000}, 1},
        {Epoch + microseconds{1999}, 1},
        {sys_days{year{2024} / 6 / 1} + hours{12} + milliseconds{123}, 139'406'400'123},
        {sys_days{year{9999} / 12 / 31} + hours{23} + minutes{59} + seconds{59} + milliseconds{999},
         253'402'300'799'999 - 1'577'836'800'000},
    };
    for (const Case& c : cases) {
        const VornGuidValue value = FromVornGuidType(VornGuidType::App, c.time);
        EXPECT_EQ(TimeField(value), c.milliseconds);
        // Guards the table itself: a larger number would lose its top bits in the 48-bit field.
        EXPECT_LT(c.milliseconds, std::uint64_t{1} << 48);
    }
}

TEST(VornGuidMint, NowIsTheCurrentUtcTime) {
    // Brackets the minted time between two clock readings. The bounds are inclusive because all
    // three may fall in the same millisecond, and the check relies on the system clock not being
    // set back meanwhile.
    const auto before = VornGuidInternals::MillisecondsSinceEpoch(floor<milliseconds>(system_clock::now()));
    const auto minted = AppGuid::New();
    const auto after = VornGuidInternals::MillisecondsSinceEpoch(floor<milliseconds>(system_clock::now()));
    EXPECT_GE(TimeField(minted.GetValue()), before);
    EXPECT_LE(TimeField(minted.GetValue()), after);
}

// Turns "has no New" into a value that can be tested; calling a missing New directly would stop
// the build.
template <typename T>
concept HasMint = requires {
    T::New();
};

template <typename T>
void ExpectMintsItsTag(std::set<int>& tagsSeen) {
    // The branch must be constexpr so that T::New() is not compiled for kinds that lack it.
    if constexpr (T::CanMint) {
        // The set is shared by the calls for the different kinds, so insert reports false when an
        // earlier kind already used this tag.
        EXPECT_TRUE(tagsSeen.insert(static_cast<int>(T::Tags[0])).second) << T::Name << " shares its tag";
        // Repeated because a random byte in place of a fixed one could match by chance once, but
        // hardly twenty times.
        for (int i = 0; i < 20; ++i) {
            const std::array<std::uint8_t, 16> bytes = T::New().ToBytes();
            // Byte 6 carries version 8 in its high nibble, byte 7 is the tag, and the top two bits
            // of byte 8 are the variant, binary 10.
            EXPECT_EQ(bytes[6] & 0xF0, 0x80) << T::Name;
            EXPECT_EQ(bytes[7], static_cast<std::uint8_t>(T::Tags[0])) << T::Name;
            EXPECT_EQ(bytes[8] & 0xC0, 0x80) << T::Name;
        }
    } else {
        static_assert(!HasMint<T>);
        EXPECT_TRUE(T().IsEmpty()) << T::Name;
    }
}

TEST(VornGuidMint, EveryMintingKindWritesItsOwnTag) {
    std::set<int> tagsSeen;
// The included list expands this macro once per kind, so it must be defined before the include,
// and a new kind is tested without a change here.
#define VORN_GUID_KIND(GuidType, UuidMessage, Mints, ...) ExpectMintsItsTag<GuidType>(tagsSeen);
#include "core/VornGuidKinds.def"
    // The number of distinct tags among minting kinds; it has to change together with the list.
    EXPECT_EQ(tagsSeen.size(), 36u);

    EXPECT_EQ(AppGuid::New().KindTag(), 9);
    EXPECT_EQ(AppHubServerGuid::New().KindTag(), 254);
    EXPECT_EQ(UnknownGuid::New().KindTag(), 0);
    // Position 14 is the first digit of the third group, the version. Positions 16 and 17 are the
    // tag in hexadecimal, so "20" is tag 32.
    EXPECT_EQ(AppVersionGuid::New().ToString()[14], '8');
    EXPECT_EQ(AppVersionGuid::New().ToString().substr(16, 2), "20");
}

TEST(VornGuidMint, OnlyTheSingleKindTypesMint) {
    static_assert(!HasMint<VornGuid>);
    static_assert(!HasMint<UserGuid>);
    static_assert(!HasMint<DeviceGuid>);
    static_assert(!HasMint<ChannelOrChannelGroupGuid>);
    static_assert(!HasMint<MessageContainerGuid>);
    static_assert(!HasMint<RoleOrMemberGuid>);
    static_assert(HasMint<PersonGuid>);
    EXPECT_TRUE(AppGuid().IsEmpty());
    EXPECT_FALSE(AppGuid::New().IsEmpty());
}

TEST(VornGuidMint, SameKindAndTimeStillDiffer) {
    const auto time = sys_days{year{2025} / 3 / 4};
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        // Kind and time are fixed, which leaves only the 66 random bits to tell the values apart.
        const VornGuid id(FromVornGuidType(VornGuidType::File, time));
        EXPECT_TRUE(seen.insert(id.ToString()).second);
    }
}

TEST(VornGuidMint, OrdersByTime) {
    const auto start = sys_days{year{2026} / 1 / 1} + hours{8};
    for (int step = 0; step < 50; ++step) {
        // One millisecond is enough, because the time sits above the random bits and decides the
        // comparison first. The texts sort alike since they are fixed-width hexadecimal with the
        // highest digits in front.
        const auto earlier = FileGuid(FromVornGuidType(VornGuidType::File, start + milliseconds{step}));
        const auto later = FileGuid(FromVornGuidType(VornGuidType::File, start + milliseconds{step + 1}));
        EXPECT_LT(earlier, later);
        EXPECT_LT(earlier.ToString(), later.ToString());
    }
}

// Runs the body with the process's time zone set to a POSIX rule (no zone database needed).
class WithTimeZone {
  public:
    // The old value is copied into a string because the pointer from getenv may not survive the
    // setenv below. tzset then makes the C library read the new rule.
    explicit WithTimeZone(const char* rule) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        ::setenv("TZ", rule, 1);
        ::tzset();
    }
    // Restores the earlier state exactly: a variable that was not set is removed again, since an
    // empty TZ is not the same as none. The setting is process-wide, so the object must live as
    // long as the conversions that depend on it.
    ~WithTimeZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::optional<std::string> old_;
};

TEST(VornGuidMint, LocalTimeIsReadInTheMachinesZone) {
    // One hour ahead of UTC in winter and two in summer, from the last Sunday of March at 02:00 to
    // the last Sunday of October at 03:00.
    const WithTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        local_time<milliseconds> local;
        sys_time<milliseconds> utc;
    };
    // In the last row 00:30 local is 23:30 UTC on the day before, which counts as 0 milliseconds,
    // so it is compared with the epoch itself.
    const Case cases[] = {
        // Summer (UTC+2) and winter (UTC+1).
        {local_days{year{2024} / 6 / 1} + hours{14} + milliseconds{123},
         sys_days{year{2024} / 6 / 1} + hours{12} + milliseconds{123}},
        {local_days{year{2024} / 1 / 15} + hours{1}, sys_days{year{2024} / 1 / 15}},
        // Far beyond the range of a nanosecond clock.
        {local_days{year{9999} / 12 / 31} + hours{23} + minutes{59} + milliseconds{59'999},
         sys_days{year{9999} / 12 / 31} + hours{22} + minutes{59} + milliseconds{59'999}},
        // The first hour after midnight of the epoch's day, local, lies before the epoch.
        {local_days{year{2020} / 1 / 1} + minutes{30}, Epoch},
    };
    for (const Case& c : cases) {
        const VornGuidValue fromLocal = FromVornGuidType(VornGuidType::App, c.local);
        const VornGuidValue fromUtc = FromVornGuidType(VornGuidType::App, c.utc);
        EXPECT_EQ(TimeField(fromLocal), TimeField(fromUtc));
    }
    // 02:30 on the last Sunday of March does not exist there; it still converts.
    const auto gap = local_days{year{2024} / 3 / 31} + hours{2} + minutes{30};
    // Read with the winter offset, 02:30 is 01:30 UTC; with the summer offset it is 00:30 UTC. The
    // checks accept both and what lies between, so the test does not depend on which one the C
    // library picks.
    const auto converted = VornGuidInternals::LocalToUtc(gap);
    EXPECT_GE(converted, sys_days{year{2024} / 3 / 31} + hours{0} + minutes{30});
    EXPECT_LE(converted, sys_days{year{2024} / 3 / 31} + hours{1} + minutes{30});
}

}  // namespace
}  // namespace kelvane::core
