#include "hosting/VornAppService.h"

#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "core/Errors.h"
#include "hosting/VornAppServiceFormats.h"
#include "platform/apphost/ConfigurationSources.h"
#include "platform/apphost/JsonConfiguration.h"
#include "platform/logging/ExceptionText.h"
#include "platform/logging/LogDefinition.h"
#include "platform/os/CHandle.h"
#include "platform/os/ConsoleOutput.h"
#include "platform/os/ConsoleTitle.h"
#include "platform/os/InterruptWatcher.h"
#include "platform/os/NetworkInterfaces.h"
#include "platform/os/PathText.h"
#include "platform/os/ProcessStatistics.h"
#include "platform/os/ProgramDirectory.h"
#include "platform/os/SystemFacts.h"

namespace kelvane::hosting {

// ---- log catalogue ----

namespace {

using logging::LogDefinition;
using logging::LogLevel;

// The id is not passed to the definition but compared with the one the definition computes, so an
// edit that changes a computed id stops the build instead of silently renumbering the event.
#define KELVANE_LOG(name, level, text, id)                      \
    constexpr LogDefinition name{#name, LogLevel::level, text}; \
    static_assert(name.Event.Id == (id), #name)

KELVANE_LOG(LogInitializingVornAppService, Information,
            "Initializing VornAppService {Application} ({Environment})...", 674051987);
KELVANE_LOG(LogRunningAs, Debug, "Running as {User} on {Host}", 1858139032);
KELVANE_LOG(LogRuntimeVersion, Information, "Runtime version {Version}", 364646695);
KELVANE_LOG(LogFrameworkRuntime, Debug, "Framework \"{Framework}\" OS \"{OS}\" Runtime \"{Runtime}\"",
            1853925927);
KELVANE_LOG(LogProcessBitsAndCores, Debug, "Running in a {Bit}-bit process on \"{Os}\" with {Cores} cores",
            649580461);
KELVANE_LOG(LogTargetFramework, Debug, "Target framework \"{TargetFramework}\"", 1182518724);
KELVANE_LOG(LogDynamicCode, Trace, "Dynamic code supported: {Dynamic} ({Compiled})", 1168637113);
KELVANE_LOG(LogBuiltFrom, Information, "Built from {Commit} on {Branch}", 773475469);
KELVANE_LOG(LogBaseDirectory, Debug, "Base directory: {BaseDirectory} Modified: {Modified}", 883911559);
KELVANE_LOG(LogNormalizeWorks, Debug,
            "String normalization works (InvariantGlobalization switch: {InvariantGlobalization}).",
            1631659758);
KELVANE_LOG(LogNormalizeBroken, Critical,
            "***** String normalization is broken. (InvariantGlobalization switch: {InvariantGlobalization}) "
            "THIS CAN "
            "HAVE SECURITY IMPLICATIONS! *****",
            2104313715);
KELVANE_LOG(LogGcServer, Debug,
            "GC Is Server: {Server} Latency Mode: {LatencyMode} LOH Compaction Mode: {CompactionMode}",
            2048640592);
KELVANE_LOG(LogGcConcurrent, Debug, "GC Is Concurrent: {IsConcurrent} Total Memory: {TotalMemory:F1} MiB",
            1218209334);
KELVANE_LOG(LogGcConfigurationVariable, Trace, "GC {Key} = {Value}", 1738476233);
KELVANE_LOG(LogNicAddress, Debug, "NIC \"{Name}\" {Address}", 289408197);
KELVANE_LOG(LogVersionInformation, Information,
            "{Name}: {Describe} on {Committed:O} branch \"{Branch}\" ({Commit})", 644309983);
KELVANE_LOG(LogGitHubInformation, Information,
            "{Name} GitHub: Deployment {Deployment} Ref \"{Ref}\" SHA {SHA} Workflow "
            "\"{Workflow}\"/{WorkflowNumber} Run "
            "{RunId}/{RunAttempt}",
            456225608);
KELVANE_LOG(LogUnableToSetConsoleTitle, Debug, "Unable to set console title", 1039446956);
KELVANE_LOG(LogConfigurationProviderWithPath, Debug,
            "Configuration: {Description} at {Path} exists: {Exists} modified: {Modified}", 606042021);
KELVANE_LOG(LogConfigurationProvider, Debug, "Configuration: {Description}", 1002805308);
KELVANE_LOG(LogConfigurationDebugView, Trace, "{Configuration}", 798809025);
KELVANE_LOG(LogStarting, Debug, "Starting VornAppService {UserAgent}...", 1280267637);
KELVANE_LOG(LogStarted, Debug, "VornAppService started.", 1929458206);
KELVANE_LOG(LogStopping, Debug, "Stopping VornAppService...", 1694195323);
KELVANE_LOG(
    LogGcTotals, Debug,
    "GC Total Allocated: {Allocated:F2} MiB Peak working set: {WorkingSet:F2} MiB Peak VM: {VM:F2} GiB",
    1027441472);
KELVANE_LOG(LogGcHeap, Debug,
            "GC Heap: {HeapSize:F1} MiB Pause: {Pause:F2}% Pending Finalization: {PendingFinalization}",
            1933094693);
KELVANE_LOG(LogJitInfo, Debug, "JIT time: {Time} Size: {Size:F2} MiB Methods: {Methods}", 2011910648);
KELVANE_LOG(LogCpuTimes, Information,
            "CPU Time: {CpuTime} User Time: {UserTime} Privileged Time: {PrivilegedTime}", 1770782293);
KELVANE_LOG(LogStartedAndUptime, Information, "Started: {Started} Uptime: {Uptime}", 1248607761);
KELVANE_LOG(LogStopped, Debug, "VornAppService {Application} stopped.", 112729106);
KELVANE_LOG(LogUnhandledException, Critical, "*** Unhandled exception", 233252029);
KELVANE_LOG(LogUnobservedTaskException, Critical, "*** Unobserved task exception", 1080745056);

#undef KELVANE_LOG

// Critical entries go to the logger whatever it says of its level.
template <class... Args>
void LogAlways(const LogDefinition& definition, logging::ILogger& logger, const std::exception_ptr& error,
               Args&&... args) {
    // The arguments fill the placeholders of the template by position, so their order must follow
    // the text.
    logging::LogState state(definition.Template,
                            std::vector<logging::LogValue>{logging::LogValue(std::forward<Args>(args))...});
    logger.Log(definition.Level, definition.Event, state, error, logging::FormatLogState);
}

}  // namespace

// ---- process-wide error events ----

struct ProcessErrorEvent::State {
    // The list is never changed in place. Writers copy it, edit the copy and swap the pointer,
    // while a reader that loaded the old pointer keeps a complete list alive for as long as it
    // needs it.
    std::atomic<std::shared_ptr<const std::vector<Handler>>> handlers{
        std::make_shared<const std::vector<Handler>>()};
};

ProcessErrorEvent::ProcessErrorEvent() : state_(std::make_shared<State>()) {}

// An empty handler is dropped here because Raise dereferences what it finds. The same handler may
// be added twice and is then called twice; callers that want it once ask Contains first.
void ProcessErrorEvent::Add(const Handler& handler) {
    if (!handler) return;
    auto current = state_->handlers.load();
    // When another thread has swapped the list in the meantime, the exchange fails and loads the
    // newer list into current, so the next round copies that one and no change is lost. The weak
    // form may also fail without cause, which the loop absorbs.
    while (true) {
        auto next = std::make_shared<std::vector<Handler>>(*current);
        next->push_back(handler);
        if (state_->handlers.compare_exchange_weak(current,
                                                   std::shared_ptr<const std::vector<Handler>>(next)))
            return;
    }
}

// Handlers are shared pointers and are compared by address, so the caller must pass the handler it
// added, or a copy of that pointer. A new handler made from the same function does not match.
void ProcessErrorEvent::Remove(const Handler& handler) {
    auto current = state_->handlers.load();
    while (true) {
        auto next = std::make_shared<std::vector<Handler>>(*current);
        // The last one added goes first, as when the same handler was added twice.
        for (auto it = next->rbegin(); it != next->rend(); ++it)
            if (*it == handler) {
                // The base of a reverse iterator lies one past its element, hence the step with
                // std::next. Removing A from [A, B, A] finds the last A first, erases index 2 and
                // leaves [A, B].
                next->erase(std::next(it).base());
                break;
            }
        // An unchanged size means that nothing matched, so there is no list to publish.
        if (next->size() == current->size()) return;
        if (state_->handlers.compare_exchange_weak(current,
                                                   std::shared_ptr<const std::vector<Handler>>(next)))
            return;
    }
}

// The answer holds for the list at the moment of the load; another thread may change it before the
// caller acts on it.
bool ProcessErrorEvent::Contains(const Handler& handler) const {
    auto current = state_->handlers.load();
    for (const auto& h : *current)
        if (h == handler) return true;
    return false;
}

// Handlers run in the order they were added, on the calling thread and without a lock, so a
// handler may itself call Add or Remove. Such a change takes effect from the next raise. What a
// handler throws is dropped so that the remaining ones still run.
void ProcessErrorEvent::Raise(const std::exception_ptr& error) const {
    auto current = state_->handlers.load();
    for (const auto& handler : *current) {
        try {
            (*handler)(error);
        } catch (...) {
        }
    }
}

// A function-local static is created on first use, so the event can be reached during the
// initialization of other statics too.
ProcessErrorEvent& UnhandledErrorEvent() {
    static ProcessErrorEvent event;
    return event;
}

ProcessErrorEvent& UnobservedTaskErrorEvent() {
    static ProcessErrorEvent event;
    return event;
}

void ReportUnobservedTaskError(const std::exception_ptr& error) {
    UnobservedTaskErrorEvent().Raise(error);
}

// Only the first call in the life of the process raises the event. An error that is reported
// explicitly and then ends in std::terminate is thus not reported twice, and a second thread
// failing at the same time adds nothing.
void ReportUnhandledError(const std::exception_ptr& error) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) UnhandledErrorEvent().Raise(error);
}

// ---- process defaults ----

namespace {

// The pointer is null when std::terminate was called with no exception in flight, for instance
// when a joinable thread is destroyed.
std::string ErrorText(const std::exception_ptr& error) {
    if (!error) return "std::terminate was called without an active exception";
    return logging::DescribeException(error);
}

void WriteErrorLine(const char* prefix, const std::exception_ptr& error) {
    std::string line = prefix + ErrorText(error) + "\n";
    // Standard output is flushed first so that what the program printed earlier comes before the
    // error when both streams go to the same place.
    std::fflush(stdout);
    os::WriteText(stderr, line);
    std::fflush(stderr);
}

// The last resort for an error that no thread carried back to a waiting one: reported as any
// unhandled error, then a plain failure. Other threads may still run, so no destructor runs, and no
// clean-up either; an abort would add a core dump and a signal's exit code.
[[noreturn]] void OnTerminate() {
    ReportUnhandledError(std::current_exception());
    os::EndProcess(1);
}

}  // namespace

// The handler is a static so that every call yields the same pointer. The Contains and Remove
// calls elsewhere depend on that identity.
const ProcessErrorEvent::Handler& VornAppService::ConsoleUnhandledException() {
    static const ProcessErrorEvent::Handler handler =
        std::make_shared<const std::function<void(const std::exception_ptr&)>>(
            [](const std::exception_ptr& error) { WriteErrorLine("*** Unhandled exception: ", error); });
    return handler;
}

const ProcessErrorEvent::Handler& VornAppService::ConsoleUnobservedTaskException() {
    static const ProcessErrorEvent::Handler handler =
        std::make_shared<const std::function<void(const std::exception_ptr&)>>(
            [](const std::exception_ptr& error) {
                WriteErrorLine("*** Unobserved task exception: ", error);
            });
    return handler;
}

void VornAppService::SetDefaults() {
    // The program matches no regular expressions, so there is no match time-out to set.
    static std::once_flag once;
    // Later calls do nothing, so a call made after StartAsync does not put the console handlers
    // back beside the logging ones. The Contains checks cover handlers that were added by other
    // means before the first call.
    std::call_once(once, [] {
        std::set_terminate(OnTerminate);
        if (!UnhandledErrorEvent().Contains(ConsoleUnhandledException()))
            UnhandledErrorEvent().Add(ConsoleUnhandledException());
        if (!UnobservedTaskErrorEvent().Contains(ConsoleUnobservedTaskException()))
            UnobservedTaskErrorEvent().Add(ConsoleUnobservedTaskException());
    });
}

// Composes and decomposes six accented letters and expects different results. The composed form
// takes 2 bytes a letter, 12 in all; the decomposed form has a plain letter of 1 byte and a
// combining mark of 2, 18 in all. A null result from either call counts as a failure. The library
// allocates both results, and the CMemory objects own them.
bool VornAppService::CanNormalize() {
    static const char kText[] = "\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5";
    os::CMemory<utf8proc_uint8_t> composed(utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(kText)));
    os::CMemory<utf8proc_uint8_t> decomposed(utf8proc_NFD(reinterpret_cast<const utf8proc_uint8_t*>(kText)));
    return composed && decomposed &&
           std::strcmp(reinterpret_cast<const char*>(composed.get()),
                       reinterpret_cast<const char*>(decomposed.get())) != 0;
}

std::string VornAppService::DebugViewRedactor(const DebugViewContext& context) {
    // The namespace qualifier is needed: the unqualified name would find this member and call it
    // without end.
    return hosting::DebugViewRedactor(context);
}

}  // namespace kelvane::hosting

// ---- the service ----

namespace kelvane::hosting {
namespace {

// The constants are floating point so that dividing a byte count keeps the fraction, which the log
// templates print.
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = kMiB * 1024.0;

#define KELVANE_STRINGIFY2(x) #x
#define KELVANE_STRINGIFY(x) KELVANE_STRINGIFY2(x)
// The C++ runtime the build uses and the language version it targets, fixed when it is compiled.
constexpr const char* kRuntimeVersion = KELVANE_STRINGIFY(__GNUC__) "." KELVANE_STRINGIFY(
    __GNUC_MINOR__) "." KELVANE_STRINGIFY(__GNUC_PATCHLEVEL__);
#undef KELVANE_STRINGIFY
#undef KELVANE_STRINGIFY2

// 202002 is the value of __cplusplus for C++20, so a larger one is shown as C++23.
std::string TargetFramework() {
    if constexpr (__cplusplus > 202002L) return "C++23";
    return "C++20";
}

// Covers the space and the control characters from tab to carriage return, codes 9 to 13. An empty
// text is blank too, because all_of holds for an empty range.
bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

bool IsLoopbackOrLinkLocal(const os::InterfaceAddress& address) {
    const auto& b = address.Bytes;
    if (!address.IsIpv6) return b[0] == 127;
    bool loopback =
        std::all_of(b.begin(), b.begin() + 15, [](std::uint8_t x) { return x == 0; }) && b[15] == 1;
    // Link-local addresses share their first ten bits, so the mask keeps the top two bits of the
    // second byte: fe80 to febf match, while fec0 does not.
    bool linkLocal = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
    return loopback || linkLocal;
}

std::optional<DateTimeOffset> LocalModified(const std::optional<std::chrono::system_clock::time_point>& utc) {
    if (!utc) return std::nullopt;
    return DateTimeOffset::Local(*utc);
}

// Each call makes a handler with an identity of its own, so the result must be kept in order to
// remove it later.
ProcessErrorEvent::Handler MakeHandler(std::function<void(const std::exception_ptr&)> f) {
    return std::make_shared<const std::function<void(const std::exception_ptr&)>>(std::move(f));
}

// What escaped is attached only when it is an error object.
void LogUnhandled(logging::ILogger& logger, const std::exception_ptr& error) {
    std::exception_ptr attached;
    if (error) {
        try {
            // An exception pointer does not reveal its type, so the error is thrown again and
            // sorted by the catch clauses. A thrown int, for example, leaves attached null, and
            // the entry is written without an error.
            std::rethrow_exception(error);
        } catch (const std::exception&) {
            attached = error;
        } catch (...) {
        }
    }
    LogAlways(LogUnhandledException, logger, attached);
}

// Unlike LogUnhandled, this attaches the error whatever its type.
void LogUnobserved(logging::ILogger& logger, const std::exception_ptr& error) {
    LogAlways(LogUnobservedTaskException, logger, error);
}

std::string Text(const std::optional<std::string>& value) {
    return value.value_or(std::string());
}

// Walks the tree depth first, one line a key, with two more spaces of indent at each level. A key
// "A" without a value that has a child "B" gives "A:" and below it "  B=", the redacted value and
// the provider in parentheses.
void AppendDebugView(const apphost::ConfigurationRoot& root, const std::string& parentPath,
                     const std::string& indent, bool belowSecret, std::string& out) {
    for (const auto& key : root.ChildKeys(parentPath)) {
        // Levels are joined with a colon and the top level has no prefix, so "B" below "A" is
        // looked up as "A:B". The lookups use this real path even when the key is shown redacted.
        std::string path = parentPath.empty() ? key : parentPath + ":" + key;
        // A key below a secret-named section may itself be the secret ("--authToken:<token> x").
        const std::string& shownKey = belowSecret ? std::string("[REDACTED]") : key;
        std::optional<std::string> value;
        const apphost::IConfigurationProvider* provider = root.ProviderOf(path);
        // A provider can know a key and still hold no value for it; view then stays empty, which
        // tells the redactor apart from an empty text.
        if (provider != nullptr && provider->TryGet(path, value)) {
            std::optional<std::string_view> view;
            if (value) view = *value;
            out += indent + shownKey + "=" + DebugViewRedactor({path, key, view, provider}) + " (" +
                   provider->ToString() + ")\n";
        } else {
            out += indent + shownKey + ":\n";
        }
        // Once set, the flag stays set for the whole subtree. The secret-named key itself is still
        // printed, and the keys at any depth below it are replaced.
        AppendDebugView(root, path, indent + "  ", belowSecret || IsSecretKey(key), out);
    }
}

}  // namespace

std::string VornAppService::DebugView(const apphost::ConfigurationRoot& configuration) {
    std::string out;
    AppendDebugView(configuration, "", "", false, out);
    return out;
}

// Does not touch the process-wide events; only StartAsync does. A constructor that throws
// therefore leaves no handler behind that the destructor, which would not run, had to remove.
VornAppService::VornAppService(const apphost::IHostEnvironment& environment,
                               const core::VornAppVersion& version,
                               std::shared_ptr<apphost::IConfiguration> configuration,
                               std::shared_ptr<logging::ILoggerFactory> loggerFactory,
                               std::shared_ptr<IFireAndForgetHost> fireAndForget,
                               std::shared_ptr<const std::vector<VornBuildInformation>> buildInformation)
    : fireAndForget_(std::move(fireAndForget)) {
    if (!loggerFactory) throw core::ArgumentMissingError("loggerFactory");
    if (!fireAndForget_) throw core::ArgumentMissingError("fireAndForget");
    if (!configuration) throw core::ArgumentMissingError("configuration");
    // The diagnostics need the provider list and the key tree, which are taken from the root type.
    // Null was rejected above, so a null result here means a configuration of another type.
    configuration_ = std::dynamic_pointer_cast<apphost::ConfigurationRoot>(configuration);
    if (!configuration_)
        throw core::UnsupportedConversionError(
            "The configuration of VornAppService must be a top-level configuration.");
    logger_ = loggerFactory->CreateLogger(kCategory);
    if (!logger_) throw core::ArgumentMissingError("loggerFactory", "The logger factory made no logger.");
    userAgent_ = Text(version.UserAgent());
    // A raise that took its handlers just before they were removed may call them after the service
    // is gone: they hold the logger, not the service.
    loggingUnhandled_ =
        MakeHandler([logger = logger_](const std::exception_ptr& e) { LogUnhandled(*logger, e); });
    loggingUnobserved_ =
        MakeHandler([logger = logger_](const std::exception_ptr& e) { LogUnobserved(*logger, e); });
    // A static empty list lets both branches of the conditional below be references, so the
    // records are not copied. A null pointer thus means no records.
    static const std::vector<VornBuildInformation> kNoRecords;
    StartupDiagnostics(environment, version, buildInformation ? *buildInformation : kNoRecords);
}

// Acts only when the service was started and not stopped. After StopAsync, or without a start,
// neither logging handler is attached and the events stay as they are.
VornAppService::~VornAppService() {
    if (UnhandledErrorEvent().Contains(loggingUnhandled_) ||
        UnobservedTaskErrorEvent().Contains(loggingUnobserved_))
        RouteToConsole();
}

void VornAppService::StartupDiagnostics(const apphost::IHostEnvironment& environment,
                                        const core::VornAppVersion& version,
                                        const std::vector<VornBuildInformation>& buildInformation) {
    auto& log = *logger_;
    // The levels are asked once, up front, so that facts used only by debug or trace entries are
    // not gathered when nobody would see them.
    const bool debug = log.IsEnabled(LogLevel::Debug);
    const bool trace = log.IsEnabled(LogLevel::Trace);

    LogInitializingVornAppService(log, userAgent_, environment.EnvironmentName());
    if (debug) LogRunningAs(log, os::EffectiveUserName(), os::MachineName());
    LogRuntimeVersion(log, kRuntimeVersion);
    if (debug) {
        LogFrameworkRuntime(log, std::string("libstdc++ ") + kRuntimeVersion, os::OsDescription(),
                            os::PlatformIdentifier());
        LogProcessBitsAndCores(log, static_cast<int>(sizeof(void*) * 8), os::OsPlatformVersion(),
                               os::ProcessorCount());
        LogTargetFramework(log, TargetFramework());
    }
    LogDynamicCode(log, false, false);
    LogBuiltFrom(log, version.Commit(), version.Branch());

    if (debug) {
        std::string baseDirectory;
        // A program directory that cannot be found leaves the text empty, and the blank test below
        // then skips the entry instead of stopping the start.
        try {
            baseDirectory = os::PathToUtf8(os::ProgramDirectory());
        } catch (const std::exception&) {
        }
        if (!IsBlank(baseDirectory)) {
            // Examined before the separator is added: Windows cannot examine "dir\".
            std::optional<DateTime> modified;
            std::error_code ec;
            // The overload with an error code reports failure without throwing; modified then
            // stays empty and the directory is logged all the same.
            auto written = std::filesystem::last_write_time(os::PathFromUtf8(baseDirectory), ec);
            // The file clock may count from another epoch than the system clock, so the time is
            // converted before it is shown as a date.
            if (!ec) modified = UtcDateTime(std::chrono::file_clock::to_sys(written));
            // Calling back is allowed because the blank test has ruled out an empty text. A root
            // directory already ends in a separator and gets no second one.
            if (baseDirectory.back() != std::filesystem::path::preferred_separator)
                baseDirectory.push_back(static_cast<char>(std::filesystem::path::preferred_separator));
            LogBaseDirectory(log, baseDirectory, modified);
        }
    }

    // This program has no switch that turns locale data off; the normalizer carries its own tables.
    const std::optional<bool> invariantGlobalization;
    if (CanNormalize())
        LogNormalizeWorks(log, invariantGlobalization);
    else
        LogAlways(LogNormalizeBroken, log, nullptr, invariantGlobalization);

    if (debug) {
        // Memory is the C library's heap: no collector runs, nothing pauses and no block ever moves.
        LogGcServer(log, false, "NoCollector", "Never");
        LogGcConcurrent(log, false, static_cast<double>(os::TotalAvailableMemory()) / kMiB);
    }
    if (trace)
        for (const auto& [key, value] : os::AllocatorSettings()) LogGcConfigurationVariable(log, key, value);
    if (debug)
        for (const auto& address : os::UpInterfaceAddresses())
            if (!IsLoopbackOrLinkLocal(address)) LogNicAddress(log, address.InterfaceName, address.Text);

    for (const auto& record : buildInformation) {
        // GitHub details are asked for on the record itself only; its workspace record gets the
        // version entry alone.
        LogBuildRecord(record, true);
        if (const auto& workspace = record.GitWorkspace()) LogBuildRecord(*workspace, false);
    }

    // The title is a convenience, so a failure to set it is logged and startup goes on.
    try {
        os::SetTerminalTitle(userAgent_ + " (" + Text(version.Instance()) + ")");
    } catch (...) {
        LogUnableToSetConsoleTitle.WithError(log, std::current_exception());
    }

    // The configuration tree needs both levels, as its trace test sits inside the debug block.
    // Null providers are skipped.
    if (debug) {
        for (const auto& provider : configuration_->Providers())
            if (provider) ListProvider(*provider);
        if (trace) LogConfigurationDebugView(log, DebugView(*configuration_));
    }
}

void VornAppService::LogBuildRecord(const VornBuildInformation& record, bool withGitHub) {
    auto& log = *logger_;
    LogVersionInformation(log, record.Name(), record.Describe(), record.CommitDateTimeOffset(),
                          record.Branch(), record.CommitHash());
    // An absent SHA and an empty one are treated alike: both leave the GitHub entry out.
    if (withGitHub && !Text(record.GitHubSha()).empty())
        LogGitHubInformation(log, record.Name(), record.GitHubBuild(), record.GitHubRefName(),
                             record.GitHubSha(), record.GitHubWorkflow(), record.GitRunNumber(),
                             record.GitRunId(), record.GitRunAttempt());
}

// Flattens nested configurations: a chained provider is replaced by the providers of the root it
// wraps, to any depth, and gets no entry of its own. One that wraps something other than a
// ConfigurationRoot falls through to the plain entry at the end.
void VornAppService::ListProvider(const apphost::IConfigurationProvider& provider) {
    auto& log = *logger_;
    if (const auto* chained = dynamic_cast<const apphost::ChainedConfigurationProvider*>(&provider)) {
        if (const auto* root =
                dynamic_cast<const apphost::ConfigurationRoot*>(chained->Configuration().get())) {
            for (const auto& inner : root->Providers())
                if (inner) ListProvider(*inner);
            return;
        }
    }
    if (const auto* file = dynamic_cast<const apphost::FileConfigurationProvider*>(&provider)) {
        const auto& source = file->Source();
        // Without a file provider or a path there is no file to look up, so such a source gets the
        // plain entry as well.
        if (source.FileProvider && !IsBlank(source.Path)) {
            apphost::FileInfo info = source.FileProvider->GetFileInfo(source.Path);
            // A file with no physical path is listed by its name.
            const std::string& path = info.PhysicalPath.empty() ? info.Name : info.PhysicalPath;
            // A missing file is still listed, with exists false and no modification time.
            LogConfigurationProviderWithPath(log, provider.ToString(), path, info.Exists,
                                             info.Exists ? LocalModified(info.LastModified) : std::nullopt);
            return;
        }
    }
    LogConfigurationProvider(log, provider.ToString());
}

// Taking the console handlers off keeps an error from being reported both on the console and in
// the log. Call it once for each stop: Add keeps duplicates, while RouteToConsole removes a single
// copy.
void VornAppService::StartAsync(std::stop_token) {
    LogStarting(*logger_, userAgent_);
    UnhandledErrorEvent().Remove(ConsoleUnhandledException());
    UnhandledErrorEvent().Add(loggingUnhandled_);
    UnobservedTaskErrorEvent().Remove(ConsoleUnobservedTaskException());
    UnobservedTaskErrorEvent().Add(loggingUnobserved_);
    LogStarted(*logger_);
}

// Can be repeated without effect: removing a handler that is not there changes nothing, and the
// Contains checks prevent a second console handler. StopAsync and the destructor both rely on
// this.
void VornAppService::RouteToConsole() {
    UnobservedTaskErrorEvent().Remove(loggingUnobserved_);
    if (!UnobservedTaskErrorEvent().Contains(ConsoleUnobservedTaskException()))
        UnobservedTaskErrorEvent().Add(ConsoleUnobservedTaskException());
    UnhandledErrorEvent().Remove(loggingUnhandled_);
    if (!UnhandledErrorEvent().Contains(ConsoleUnhandledException()))
        UnhandledErrorEvent().Add(ConsoleUnhandledException());
}

void VornAppService::StopAsync(std::stop_token token) {
    LogStopping(*logger_);
    try {
        // The logging handlers are still attached during this call, so errors that background work
        // reports meanwhile go to the log.
        fireAndForget_->WhenAllAsync(token);
    } catch (...) {
        // A failed wait still ends the run: errors from here on must reach standard error.
        RouteToConsole();
        // The caller sees the failed wait, and the statistics and the stopped entry are not
        // written.
        throw;
    }
    RouteToConsole();
    // The error events already lead to the console by now, so an error raised while statistics are
    // gathered does not depend on the logger.
    LogStatistics();
}

void VornAppService::LogStatistics() {
    auto& log = *logger_;
    if (log.IsEnabled(LogLevel::Debug)) {
        auto memory = os::CurrentMemoryStatistics();
        // Heap and working set are shown in MiB and virtual memory in GiB: a peak of 1,610,612,736
        // bytes reads as 1.50 GiB.
        LogGcTotals(log, static_cast<double>(memory.HeapInUseBytes) / kMiB,
                    static_cast<double>(memory.PeakWorkingSetBytes) / kMiB,
                    static_cast<double>(memory.PeakVirtualBytes) / kGiB);
        // No collector: nothing pauses and nothing waits for finalization.
        LogGcHeap(log, static_cast<double>(memory.HeapSizeBytes) / kMiB, 0.0, std::int64_t{0});
        // No code is compiled while the program runs.
        LogJitInfo(log, TimeSpan{}, 0.0, std::int64_t{0});
    }
    if (log.IsEnabled(LogLevel::Information)) {
        auto times = os::CurrentProcessorTimes();
        // User and kernel time are added before the cast to Ticks cuts off the remainder, so the
        // total can exceed the sum of the two printed parts by one tick.
        LogCpuTimes(log, TimeSpan{std::chrono::duration_cast<Ticks>(times.UserTime + times.KernelTime)},
                    TimeSpan{std::chrono::duration_cast<Ticks>(times.UserTime)},
                    TimeSpan{std::chrono::duration_cast<Ticks>(times.KernelTime)});
        auto started = os::ProcessStartTime();
        auto now = std::chrono::system_clock::now();
        // Uptime is the difference of two wall-clock times, so a clock that is changed while the
        // program runs shifts it. If it goes negative, floor rounds down where a cast would round
        // toward zero.
        LogStartedAndUptime(log, LocalDateTime(started), TimeSpan{std::chrono::floor<Ticks>(now - started)});
    }
    // Written outside the level tests, so it is the last entry of a normal stop whichever
    // statistics were logged.
    LogStopped(log, userAgent_);
}

// Writes the same entry as the handler attached by StartAsync, but directly: the events are not
// raised, and the once-only rule of ReportUnhandledError does not apply.
void VornAppService::LoggingUnhandledException(const std::exception_ptr& error) {
    LogUnhandled(*logger_, error);
}

void VornAppService::LoggingUnobservedTaskException(const std::exception_ptr& error) {
    LogUnobserved(*logger_, error);
}

}  // namespace kelvane::hosting
