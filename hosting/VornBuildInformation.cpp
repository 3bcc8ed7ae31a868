/*
 * Turns the constants stamped in at build time into immutable records and shares them with the
 * program. MakeStamped fills a record, and the record's constructor parses the commit time from
 * its text. Each Instance function builds its object on the first call and returns that same
 * object afterwards; the registration at the end hands two of them to the service container.
 * Equality, Hash and ToString list the fields by hand, so a new field has to be added to each of
 * them.
 */
#include "hosting/VornBuildInformation.h"

#include "core/Errors.h"
#include "hosting/VornBuildStamp.h"
#include "platform/os/SystemFacts.h"

#include <functional>

namespace kelvane::hosting {

namespace {

using namespace std::chrono;

// Keeps a missing stamp (null) apart from an empty one; building a std::string from null would be
// undefined behaviour.
std::optional<std::string> Stamped(const char* value) {
    if (!value) return std::nullopt;
    return std::string(value);
}

// Reads a text from left to right without copying it, so the text must outlive the cursor. A
// failed Digits call may already have moved past some digits, which is why the parser gives up at
// once instead of trying another form.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool AtEnd() const { return pos_ >= text_.size(); }
    // The '\0' at the end matches no digit, sign or separator, so callers can test the next
    // character without a bounds check.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++pos_;
        return true;
    }
    // Exactly n digits.
    std::optional<int> Digits(int n) {
        // Callers ask for at most four digits, so the int cannot overflow.
        int value = 0;
        for (int i = 0; i < n; ++i) {
            char c = Peek();
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
            ++pos_;
        }
        return value;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Absent and empty texts both print as nothing, so ToString output cannot tell them apart,
// although operator== does.
std::string TextOf(const std::optional<std::string>& text) {
    return text.value_or("");
}

// The running seed is mixed into each step, so the order of the calls matters as well as the
// values.
void HashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

// Reads yyyy-MM-dd, then optionally a time of day with optional seconds and fraction, then
// optionally Z or an offset. Text that does not fit gives an empty result; an exception is raised
// when the text fits but its UTC instant falls outside the supported years.
std::optional<DateTimeOffset> ParseDateTimeOffset(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    Cursor c(text);
    auto y = c.Digits(4);
    if (!y || !c.Take('-')) return std::nullopt;
    auto mo = c.Digits(2);
    if (!mo || !c.Take('-')) return std::nullopt;
    auto d = c.Digits(2);
    if (!d) return std::nullopt;
    year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    // ok() rejects days that do not exist, such as 30 February. It accepts year 0, hence the
    // separate test.
    if (!date.ok() || *y < 1) return std::nullopt;
    Ticks timeOfDay{0};
    if (c.Take('T') || c.Take(' ')) {
        auto h = c.Digits(2);
        // Once a separator is taken, hours and minutes are both required; only the seconds may be
        // left out.
        if (!h || !c.Take(':')) return std::nullopt;
        auto mi = c.Digits(2);
        if (!mi || *h > 23 || *mi > 59) return std::nullopt;
        int s = 0;
        Ticks fraction{0};
        if (c.Take(':')) {
            auto sec = c.Digits(2);
            if (!sec || *sec > 59) return std::nullopt;
            s = *sec;
            if (c.Take('.')) {
                int digits = 0;
                std::int64_t value = 0;
                while (c.Peek() >= '0' && c.Peek() <= '9') {
                    // Digits after the seventh are consumed but dropped, not rounded, as a tick is
                    // the finest step that can be held.
                    if (digits < 7) {
                        value = value * 10 + (c.Peek() - '0');
                        ++digits;
                    }
                    c.Take(c.Peek());
                }
                // A dot needs at least one digit. The value is then padded to seven places to
                // become ticks: ".25" gives 25, multiplied by ten five times to 2,500,000 ticks, a
                // quarter of a second.
                if (digits == 0) return std::nullopt;
                while (digits++ < 7) value *= 10;
                fraction = Ticks(value);
            }
        }
        timeOfDay = hours(*h) + minutes(*mi) + seconds(s) + fraction;
    }
    auto clock = sys_days(date) + timeOfDay;  // the wall-clock reading
    std::optional<minutes> offset;
    if (c.Take('Z')) {
        offset = minutes(0);
    } else if (c.Peek() == '+' || c.Peek() == '-') {
        bool negative = c.Peek() == '-';
        c.Take(c.Peek());
        auto oh = c.Digits(2);
        if (!oh) return std::nullopt;
        // The colon is optional, so "+05:30" and "+0530" both give 330 minutes.
        c.Take(':');
        auto om = c.Digits(2);
        if (!om || *oh > 14 || *om > 59) return std::nullopt;
        // The sign applies to hours and minutes together: "-05:30" gives -330 minutes, not -270.
        offset = minutes(*oh * 60 + *om) * (negative ? -1 : 1);
    }
    // Anything left over makes the whole text invalid rather than being ignored.
    if (!c.AtEnd()) return std::nullopt;
    // Without an offset the text is read as local time, so its instant depends on the time zone of
    // the machine that runs the program.
    if (!offset)
        offset = duration_cast<minutes>(
            os::LocalUtcOffset(system_clock::time_point(floor<seconds>(clock).time_since_epoch())));
    // UTC is the wall clock minus the offset: 14:30 at +02:00 is 12:30 UTC.
    DateTimeOffset result{clock - *offset, *offset};
    // The written year was checked already, but the offset can push the instant over the edge:
    // 00:30 on the first day of year 1 at +02:00 falls in the year before.
    auto utcYear = int(year_month_day(floor<days>(result.Utc)).year());
    if (utcYear < 1 || utcYear > 9999)
        throw core::ArgumentError(
            "The commit time lies outside the years 1 to 9999 once its offset is applied.", "offset");
    return result;
}

VornBuildInformation::VornBuildInformation(Text name, Text commitHash, Text commitDateTimeString,
                                           Text describe, Text branch, Text gitHubRefName, Text gitHubSha,
                                           Text gitHubWorkflow, std::int64_t gitRunId,
                                           std::int32_t gitRunAttempt, std::int32_t gitRunNumber,
                                           bool gitHubBuild,
                                           std::shared_ptr<const VornBuildInformation> gitWorkspace)
    : name_(std::move(name)),
      commitHash_(std::move(commitHash)),
      commitDateTimeString_(std::move(commitDateTimeString)),
      describe_(std::move(describe)),
      branch_(std::move(branch)),
      gitHubRefName_(std::move(gitHubRefName)),
      gitHubSha_(std::move(gitHubSha)),
      gitHubWorkflow_(std::move(gitHubWorkflow)),
      gitRunId_(gitRunId),
      gitRunAttempt_(gitRunAttempt),
      gitRunNumber_(gitRunNumber),
      gitHubBuild_(gitHubBuild),
      gitWorkspace_(std::move(gitWorkspace)) {
    // Reads the member, since the parameter of nearly the same name has been moved from. Text that
    // does not parse is kept while the instant stays empty; an ArgumentError from the parser
    // leaves the constructor, and no record is made.
    if (commitDateTimeString_) commitDateTimeOffset_ = ParseDateTimeOffset(*commitDateTimeString_);
}

std::string VornBuildInformation::ToString() const {
    std::string out = "VornBuildInformation { ";
    out += "Name = " + TextOf(name_);
    out += ", CommitHash = " + TextOf(commitHash_);
    out += ", CommitDateTimeString = " + TextOf(commitDateTimeString_);
    out += ", Describe = " + TextOf(describe_);
    out += ", Branch = " + TextOf(branch_);
    out += ", GitHubRefName = " + TextOf(gitHubRefName_);
    out += ", GitHubSha = " + TextOf(gitHubSha_);
    out += ", GitHubWorkflow = " + TextOf(gitHubWorkflow_);
    out += ", GitRunId = " + std::to_string(gitRunId_);
    out += ", GitRunAttempt = " + std::to_string(gitRunAttempt_);
    out += ", GitRunNumber = " + std::to_string(gitRunNumber_);
    out += std::string(", GitHubBuild = ") + (gitHubBuild_ ? "True" : "False");
    // Nested records print themselves in full by recursion; a missing workspace prints as nothing.
    out += ", GitWorkspace = " + (gitWorkspace_ ? gitWorkspace_->ToString() : std::string());
    out += ", CommitDateTimeOffset = " +
           (commitDateTimeOffset_ ? FormatLogValue(*commitDateTimeOffset_, "") : std::string());
    out += " }";
    return out;
}

bool operator==(const VornBuildInformation& a, const VornBuildInformation& b) {
    if (&a == &b) return true;
    // The pointer test covers two absent workspaces and a shared one; otherwise both must exist
    // and are compared by content.
    bool workspaces = a.gitWorkspace_ == b.gitWorkspace_ ||
                      (a.gitWorkspace_ && b.gitWorkspace_ && *a.gitWorkspace_ == *b.gitWorkspace_);
    // Instants are compared in UTC, ignoring the offset. Since the texts must match too, this can
    // only make a difference when the text has no offset and was read under different local
    // offsets.
    bool instants =
        a.commitDateTimeOffset_.has_value() == b.commitDateTimeOffset_.has_value() &&
        (!a.commitDateTimeOffset_ || a.commitDateTimeOffset_->Utc == b.commitDateTimeOffset_->Utc);
    return a.name_ == b.name_ && a.commitHash_ == b.commitHash_ &&
           a.commitDateTimeString_ == b.commitDateTimeString_ && a.describe_ == b.describe_ &&
           a.branch_ == b.branch_ && a.gitHubRefName_ == b.gitHubRefName_ && a.gitHubSha_ == b.gitHubSha_ &&
           a.gitHubWorkflow_ == b.gitHubWorkflow_ && a.gitRunId_ == b.gitRunId_ &&
           a.gitRunAttempt_ == b.gitRunAttempt_ && a.gitRunNumber_ == b.gitRunNumber_ &&
           a.gitHubBuild_ == b.gitHubBuild_ && workspaces && instants;
}

// Must agree with operator==, as equal records need equal hashes: the workspace adds its content
// hash rather than its address, and the commit time only its UTC count. Absent values of these two
// add 0.
std::size_t VornBuildInformation::Hash() const noexcept {
    std::size_t seed = 0;
    std::hash<std::optional<std::string>> text;
    // The list holds pointers so that the strings are not copied.
    for (const auto* t : {&name_, &commitHash_, &commitDateTimeString_, &describe_, &branch_, &gitHubRefName_,
                          &gitHubSha_, &gitHubWorkflow_})
        HashCombine(seed, text(*t));
    HashCombine(seed, std::hash<std::int64_t>{}(gitRunId_));
    HashCombine(seed, std::hash<std::int32_t>{}(gitRunAttempt_));
    HashCombine(seed, std::hash<std::int32_t>{}(gitRunNumber_));
    HashCombine(seed, std::hash<bool>{}(gitHubBuild_));
    HashCombine(seed, gitWorkspace_ ? gitWorkspace_->Hash() : 0);
    HashCombine(seed, commitDateTimeOffset_
                          ? std::hash<std::int64_t>{}(commitDateTimeOffset_->Utc.time_since_epoch().count())
                          : 0);
    return seed;
}

namespace {
// Every library of this program is built from one checkout, so the three records carry the same facts.
std::shared_ptr<const VornBuildInformation> MakeStamped() {
    return std::make_shared<const VornBuildInformation>(
        "Kelvane", Stamped(stamp::CommitHash), Stamped(stamp::CommitDateTime), Stamped(stamp::Describe),
        Stamped(stamp::Branch), Stamped(stamp::RefName), Stamped(stamp::Sha), Stamped(stamp::Workflow),
        stamp::RunId, stamp::RunAttempt, stamp::RunNumber, stamp::CiBuild, nullptr);
}
}  // namespace

// The local static is initialized once even when several threads make the first call, and the
// returned reference stays valid until the statics are destroyed at exit. The two functions below
// work alike, each with its own object, so the three records are equal but distinct.
const std::shared_ptr<const VornBuildInformation>& VornBuildInformationShared::Instance() {
    static const std::shared_ptr<const VornBuildInformation> instance = MakeStamped();
    return instance;
}

const std::shared_ptr<const VornBuildInformation>& VornBuildInformationProtos::Instance() {
    static const std::shared_ptr<const VornBuildInformation> instance = MakeStamped();
    return instance;
}

const std::shared_ptr<const VornBuildInformation>& VornBuildInformationInfrastructure::Instance() {
    static const std::shared_ptr<const VornBuildInformation> instance = MakeStamped();
    return instance;
}

// Calling the three Instance functions here makes sure that the records exist before they are
// copied, whatever is used first. The collection holds copies, so its elements have other
// addresses than the single records.
const std::shared_ptr<const VornBuildInformationCollection>& VornInfrastructureBuildInformation::Instance() {
    static const std::shared_ptr<const VornBuildInformationCollection> instance =
        std::make_shared<const VornBuildInformationCollection>(VornBuildInformationCollection{
            *VornBuildInformationShared::Instance(), *VornBuildInformationProtos::Instance(),
            *VornBuildInformationInfrastructure::Instance()});
    return instance;
}

std::string_view StampedProgramVersion() {
    // A null stamp becomes an empty view, because a string_view must not be built from a null
    // pointer.
    return stamp::ProgramVersion ? stamp::ProgramVersion : "";
}

apphost::ServiceCollection& VornInformationRegistration::AddServerVornBuildInformation(
    apphost::ServiceCollection& services) {
    // Both are registered under their const types, and AddVornAppService asks for the collection
    // by exactly that type. The container receives the process-wide objects, so injected code and
    // direct callers of Instance see the same ones.
    services.AddSingleton<const VornBuildInformation>(VornBuildInformationInfrastructure::Instance());
    services.AddSingleton<const VornBuildInformationCollection>(
        VornInfrastructureBuildInformation::Instance());
    return services;
}

}  // namespace kelvane::hosting
